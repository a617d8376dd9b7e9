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

// Links followed before giving up, as the system does for its own look-ups.
constexpr int kMaxLinks = 40;

// A link is replaced where it leads (the link itself stays): `file` becomes
// the file the links lead to, `status` that file's.
std::optional<std::string> followLinks(std::filesystem::path& file, std::filesystem::file_status& status) {
  for (int links = 0;; ++links) {
    std::error_code ec;
    status = std::filesystem::symlink_status(file, ec);
    if (ec && status.type() != std::filesystem::file_type::not_found) return ec.message();
    if (!std::filesystem::is_symlink(status)) return std::nullopt;
    if (links == kMaxLinks) return std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    const auto next = std::filesystem::read_symlink(file, ec);
    if (ec) return ec.message();
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
}

// An error of one file, as the user reads it: the file's name, then why.
std::string fileError(const std::filesystem::path& file, const std::string& reason) {
  return platform::pathText(file) + ": " + reason;
}

// Writes `text` beside the file `target` leads to, flushed to the disk, and
// moves it over that file. Only a regular file the user may write is ever
// replaced, and the new file keeps its permissions where the file system
// lets it. `temporaryFor` names the temporary file after that file. Every
// error and warning names the file it is about.
std::optional<std::string> writeThrough(const std::filesystem::path& target,
                                        std::filesystem::path (*temporaryFor)(const std::filesystem::path&),
                                        std::string_view text, std::string* warning) {
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return fileError(target.parent_path(), ec.message());
  }
  std::filesystem::path file = target;
  std::filesystem::file_status status;
  if (auto error = followLinks(file, status)) return fileError(file, *error);
  const bool replacing = status.type() != std::filesystem::file_type::not_found;
  if (replacing && !std::filesystem::is_regular_file(status)) return fileError(file, "not a regular file");
  platform::ReplacedFile old;
  if (replacing) {
    if (auto error = platform::lookAtReplacedFile(file, old)) return fileError(file, *error);
    if (old.readOnly) return fileError(file, platform::kReadOnlyFile);
  }
  // A leftover of an earlier attempt goes; anything else of that name is not ours.
  const std::filesystem::path tmp = temporaryFor(file);
  const auto tmpStatus = std::filesystem::symlink_status(tmp, ec);
  if (tmpStatus.type() != std::filesystem::file_type::not_found) {
    if (!std::filesystem::is_regular_file(tmpStatus)) return platform::pathText(tmp) + " already exists and is not a regular file";
    std::filesystem::remove(tmp, ec);
    if (ec) return fileError(tmp, ec.message());
  }
  std::string modeError;
  if (auto error = platform::writeNewFileToDisk(tmp, text, replacing ? &old : nullptr, &modeError)) {
    return fileError(tmp, *error);
  }
  if (auto error = platform::moveOverOnDisk(tmp, file)) return fileError(file, *error);
  if (warning && !modeError.empty()) {
    *warning = fileError(file, "saved, but its permissions could not be kept: " + modeError);
  }
  return std::nullopt;
}

std::filesystem::path plainTemporaryPathFor(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  return tmp;
}

}  // namespace

std::optional<std::string> writeJsonAtomic(const std::filesystem::path& target, std::string_view text,
                                           std::string* warning) {
  return writeThrough(target, temporaryPathFor, text, warning);
}

std::optional<std::string> writeFileAtomic(const std::filesystem::path& target, std::string_view text,
                                           std::string* warning) {
  return writeThrough(target, plainTemporaryPathFor, text, warning);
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
