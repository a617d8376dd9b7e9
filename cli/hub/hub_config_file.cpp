#include "cli/hub/hub_config_file.h"

#include <fstream>

#include "core/util/replace_file.h"
#include "core/util/utf8_path.h"

namespace zevrik {

namespace fs = std::filesystem;

bool replaceFile(const fs::path& from, const fs::path& to, std::string& error, const RenameFunction& rename) {
    const RenameFunction move = rename ? rename : [](const fs::path& a, const fs::path& b, std::error_code& ec) {
        fs::rename(a, b, ec);
    };
    std::error_code ec;
    move(from, to, ec);
    if (!ec) return true;
    error = "cannot move " + pathToUtf8(from) + " over " + pathToUtf8(to) + ": " + ec.message();

    std::error_code ignored;
    const fs::file_status old = fs::symlink_status(to, ignored);
    if (!fs::is_regular_file(old) && !fs::is_symlink(old)) {
        fs::remove(from, ignored);
        return false;
    }
    fs::path aside = to;
    aside += ".old";
    move(to, aside, ec);
    if (ec) {
        fs::remove(from, ignored);
        return false;
    }
    move(from, to, ec);
    if (ec) {
        error += "; " + ec.message();
        move(aside, to, ignored);  // the old file goes back where it was
        fs::remove(from, ignored);
        return false;
    }
    fs::remove(aside, ignored);
    error.clear();
    return true;
}

bool backupConfigFile(const std::string& path, std::string& error) {
    std::error_code ec;
    copyFileOver(pathFromUtf8(path), pathFromUtf8(path + ".bak"), ec);
    if (ec) {
        error = "cannot copy " + path + " to " + path + ".bak: " + ec.message();
        return false;
    }
    return true;
}

bool writeHubConfigFile(const HubSettings& settings, const std::string& path, bool keepOriginal,
                        std::string& error) {
    if (keepOriginal) {
        // What stands there could not be used; it is replaced only once a
        // copy of it is kept, and never when it cannot even be copied.
        std::error_code ec;
        const fs::file_status own = fs::symlink_status(pathFromUtf8(path), ec);
        if (own.type() != fs::file_type::not_found) {
            if (!fs::is_regular_file(fs::status(pathFromUtf8(path), ec))) {
                error = "not replacing " + path + ", which could not be read";
                return false;
            }
            if (!backupConfigFile(path, error)) return false;
        }
    }
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(pathFromUtf8(temporary), std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot open " + temporary + " for writing";
            return false;
        }
        out << hubSettingsToJson(settings).dump(2) << "\n";
        out.flush();
        if (!out) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    return replaceFile(pathFromUtf8(temporary), pathFromUtf8(path), error);
}

}  // namespace zevrik
