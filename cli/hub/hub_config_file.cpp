#include "cli/hub/hub_config_file.h"

#include "core/util/replace_file.h"
#include "core/util/utf8_path.h"

namespace zevrik {

namespace fs = std::filesystem;

bool backupConfigFile(const std::string& path, std::string& error) {
    std::error_code ec;
    copyFileOver(pathFromUtf8(path), pathFromUtf8(path + ".bak"), ec);
    if (ec) {
        error = "cannot copy " + path + " to " + path + ".bak: " + ec.message();
        return false;
    }
    return true;
}

bool writeHubConfigFile(const HubSettings& settings, const std::string& path, const KeptConfigFile& kept,
                        std::string& error) {
    const auto notRead = [&](const std::string& reason) {
        error = "not replacing " + path + ", which could not be read: " + reason;
        return false;
    };
    // Nothing of a file that could not be read was seen: it stays as it is.
    if (kept.path == path && !kept.notRead.empty()) return notRead(kept.notRead);
    if (kept.keepsCopyOf(path)) {
        // What stands there could not be used; it is replaced only once a
        // copy of it is kept, and never when it cannot even be copied.
        std::error_code ec;
        const fs::file_status own = fs::symlink_status(pathFromUtf8(path), ec);
        if (own.type() != fs::file_type::not_found) {
            const fs::file_status status = fs::status(pathFromUtf8(path), ec);
            if (ec) return notRead(ec.message());
            if (!fs::is_regular_file(status)) return notRead("not a regular file");
            if (!backupConfigFile(path, error)) return false;
        }
    }
    const std::string text = hubSettingsToJson(settings).dump(2) + "\n";
    const ReplaceResult written = replaceFile(path, text.data(), text.size());
    switch (written.step) {
    case ReplaceResult::Step::Done:
        return true;
    case ReplaceResult::Step::Create:
        error = "cannot open " + written.temporary + " for writing: " + written.reason;
        return false;
    case ReplaceResult::Step::Write:
        error = "cannot write " + written.temporary + ": " + written.reason;  // what was written stays
        return false;
    case ReplaceResult::Step::Move:
        removeTemporaryFile(written);
        error = "cannot move " + written.temporary + " over " + path + ": " + written.reason;
        return false;
    case ReplaceResult::Step::Target:
        break;
    }
    error = written.message();  // nothing was written
    return false;
}

}  // namespace zevrik
