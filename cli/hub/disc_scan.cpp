/*
 * Walks a folder tree for files with chosen extensions. scanExtension brings each name into the
 * form the extension list is compared in. walkDiscFiles advances with error codes instead of
 * exceptions and judges each entry by its own status before resolving a link. scanForDiscImages
 * collects the disc-image paths and prints the error of a failed walk.
 */
#include "cli/hub/disc_scan.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "core/util/utf8_path.h"

namespace zevrik {

namespace fs = std::filesystem;

std::string scanExtension(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    // A dot at position 0 is a name such as ".iso" with no extension. "Game.BIN" gives ".bin".
    if (dot == std::string_view::npos || dot == 0) return "";
    std::string extension(fileName.substr(dot));
    for (char& c : extension) {
        // Only ASCII letters are lowered; no locale is involved.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

bool walkDiscFiles(const std::string& folder, std::initializer_list<std::string_view> extensions,
                   const std::function<void(const std::string&)>& onFile, std::string& error,
                   const std::string& tag, const ScanLimits& limits) {
    error.clear();
    const fs::path root = pathFromUtf8(folder);
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        // With no error code set, the folder is simply absent, which counts as an empty walk that
        // succeeded.
        if (!ec) return true;
        error = ec.message() + " [" + folder + "]";
        return false;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    size_t entries = 0;
    bool skippedDeep = false;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders count as entries too. Reaching the bound ends the walk but returns true, because
        // a bound is not a failure.
        if (++entries > limits.maxEntries) {
            std::cerr << tag << " Scan stopped after " << limits.maxEntries << " entries in '" << folder
                      << "'; the rest of the tree was not searched.\n";
            return true;
        }
        const fs::directory_entry& entry = *it;
        // The entry itself, not what a link points to: the walk never enters
        // a link to a folder.
        const fs::file_status own = entry.symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(own)) {
            // Depth 0 is the starting folder's direct contents. A folder at maxDepth or below is
            // still listed but is not entered.
            if (it.depth() >= limits.maxDepth) {
                it.disable_recursion_pending();
                if (!skippedDeep) {
                    std::cerr << tag << " Scan skipped folders more than " << limits.maxDepth << " levels below '"
                              << folder << "'.\n";
                    skippedDeep = true;
                }
            }
            // Folders never reach onFile, whether they were entered or not.
            continue;
        }
        // Only a link is resolved to its target. Any other entry reuses its own status, saving a
        // second lookup.
        const fs::file_status target = fs::is_symlink(own) ? entry.status(ec) : own;
        // A dangling link reports no_such_file_or_directory. Clearing that error keeps one broken
        // link from ending the whole walk.
        if (ec == std::errc::no_such_file_or_directory) {
            ec.clear();  // a link to nothing: no file to look at
            continue;
        }
        if (ec) break;
        if (!fs::is_regular_file(target)) continue;
        const std::string extension = scanExtension(pathToUtf8(entry.path().filename()));
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
        onFile(pathToUtf8(entry.path()));
    }
    if (ec) {
        // While the iterator still points at an entry, the error names that entry's path;
        // otherwise it names the starting folder.
        error = ec.message() + (it != fs::recursive_directory_iterator() ? " [" + pathToUtf8(it->path()) + "]"
                                                                         : " [" + folder + "]");
        return false;
    }
    return true;
}

std::vector<std::string> scanForDiscImages(const std::string& folder, const ScanLimits& limits) {
    std::vector<std::string> found;
    std::string error;
    if (!walkDiscFiles(
            folder, {".iso", ".bin", ".cue", ".elf", ".img"}, [&](const std::string& path) { found.push_back(path); },
            error, "[Launcher]", limits)) {
        std::cerr << "[Launcher] Scan error: " << error << "\n";
    }
    return found;
}

}  // namespace zevrik
