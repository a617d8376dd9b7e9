#include "launcher/data_folder.h"

#include <cerrno>
#include <fstream>

#include "launcher/platform.h"

namespace launcher {

std::filesystem::path dataDir() {
  const auto base = platform::userDataBase();
  if (base.empty()) return std::filesystem::path(kDataFolderName);
  return base / kDataFolderName;
}

std::filesystem::path launcherConfigPath() { return dataDir() / "launcher.json"; }

std::filesystem::path playerSettingsPath() { return dataDir() / kPlayerFolderName / "settings.json"; }

std::filesystem::path logsDir() { return dataDir() / "logs"; }

namespace {

std::filesystem::path temporaryPathFor(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  if (target.has_extension()) {
    tmp.replace_extension(".json.tmp");
  } else {
    tmp += ".json.tmp";
  }
  return tmp;
}

std::optional<std::string> writeThrough(const std::filesystem::path& target, const std::filesystem::path& tmp,
                                        std::string_view text) {
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return ec.message();
  }
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return platform::errorText(errno ? errno : EIO);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) return platform::errorText(errno ? errno : EIO);
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> writeJsonAtomic(const std::filesystem::path& target, std::string_view text) {
  return writeThrough(target, temporaryPathFor(target), text);
}

std::optional<std::string> writeFileAtomic(const std::filesystem::path& target, std::string_view text) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  return writeThrough(target, tmp, text);
}

std::optional<std::filesystem::path> resolveGameExe(const std::string& configured,
                                                    const std::optional<std::filesystem::path>& selfProgram) {
  std::error_code ec;
  if (!configured.empty()) {
    // The path checked is the path started: a relative one is made absolute
    // against the working folder here, so no later search for a bare program
    // name can find another file.
    const auto p = std::filesystem::absolute(platform::pathFromText(configured), ec);
    if (!ec && std::filesystem::is_regular_file(p, ec)) return p;
  }
  if (!selfProgram) return std::nullopt;
  const auto beside = selfProgram->parent_path() / platform::kPlayerProgramName;
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  return std::nullopt;
}

std::optional<std::filesystem::path> resolveGameExe(const std::string& configured) {
  return resolveGameExe(configured, platform::selfProgramPath());
}

}  // namespace launcher
