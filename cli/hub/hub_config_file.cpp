#include "cli/hub/hub_config_file.h"

#include <filesystem>
#include <system_error>

#include "core/util/replace_file.h"
#include "core/util/utf8_path.h"

namespace zevrik {

namespace fs = std::filesystem;

namespace {

// The reason a replacement that failed gives, in this file's words.
std::string failureText(const ReplaceResult& failed) {
    switch (failed.step) {
    case ReplaceResult::Step::Create:
        return "cannot open " + failed.temporary + " for writing: " + failed.reason;
    case ReplaceResult::Step::Write:
        return "cannot write " + failed.temporary + ": " + failed.reason;  // what was written stays
    case ReplaceResult::Step::Move:
        return "cannot move " + failed.temporary + " over " + failed.path + ": " + failed.reason;
    case ReplaceResult::Step::Target:
    case ReplaceResult::Step::Done:
        break;
    }
    return failed.message();  // nothing was written
}

}  // namespace

bool backupConfigFile(const std::string& path, std::string& error) {
    // Asked first, so a save that is refused leaves no copy behind either.
    const ReplaceResult refused = checkReplacement(path);
    if (!refused.ok()) {
        error = failureText(refused);
        return false;
    }
    const std::string copy = path + ".bak";
    const ReplaceResult copied = copyFileOver(path, copy, kMaxConfigFileSize);
    if (!copied.ok()) {
        error = "cannot copy " + path + " to " + copy + ": " + copied.detail();
        return false;
    }
    return true;
}

bool writeHubConfigFile(const HubSettings& settings, const std::string& path, const KeptConfigFile& kept,
                        std::string& error) {
    // Nothing of a file that could not be read was seen: it stays as it is.
    if (kept.path == path && !kept.notRead.empty()) {
        error = "not replacing " + path + ", which could not be read: " + kept.notRead;
        return false;
    }
    // What stands there could not be used; it is replaced only once a copy
    // of it is kept, and never when it cannot even be copied.
    if (kept.keepsCopyOf(path)) {
        std::error_code ec;
        const bool present = fs::symlink_status(pathFromUtf8(path), ec).type() != fs::file_type::not_found;
        if (present && !backupConfigFile(path, error)) return false;
    }
    const std::string text = hubSettingsToJson(settings).dump(2) + "\n";
    const ReplaceResult written = replaceFile(path, text.data(), text.size());
    if (written.ok()) return true;
    if (written.step == ReplaceResult::Step::Move) removeTemporaryFile(written);
    error = failureText(written);
    return false;
}

}  // namespace zevrik
