/*
 * Collects replacement files named Fnnnn.BIN from each mod's files folder, keeps one per file
 * number and installs them through FileRedirect. scanFileMods walks the mod folders, filters them
 * by manifest and serial, and settles clashes by priority. applyFileMods reads the disc's
 * FILEPOS.DAT and lets the redirect place the files and build the patches. Only when something was
 * placed does it put the redirect in front of the disc's sector source.
 */
#include "core/mods/file_mods.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/engine/engine.h"
#include "core/mods/file_redirect.h"
#include "core/mods/hd_texture_pack.h"
#include "core/mods/mods_folder.h"
#include "core/util/logger.h"

namespace zevrik {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "FILEMODS";
constexpr const char* kFilesFolder = "files";
constexpr size_t kFileModNameLength = 9;  // "Fnnnn.BIN"

struct ModFile {
    std::string name;
    std::string path;
};

// The regular files (links followed) of a mod's files folder, sorted by name
// byte for byte. A link that leads out of the mod folder is left out, like
// any other entry that is not one of the mod's own files.
std::vector<ModFile> listModFiles(const fs::path& modFolder) {
    std::vector<ModFile> files;
    std::error_code ec;
    // Every listed file, with links resolved, must lie under this canonical folder; if it cannot
    // be resolved, nothing is listed.
    const fs::path root = fs::canonical(modFolder, ec);
    if (ec) return files;
    fs::directory_iterator it(modFolder / kFilesFolder, ec);
    if (ec) return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        // A status error counts as not a regular file, so the entry is skipped instead of ending
        // the listing.
        if (!it->is_regular_file(statusError) || !isInsideFolder(root, it->path())) continue;
        ModFile file;
        if (narrowPathText(it->path().filename(), file.name) && narrowPathText(it->path(), file.path)) {
            files.push_back(std::move(file));
        }
    }
    // Sorting makes the order of files, and of their warnings, independent of the directory's
    // listing order.
    std::sort(files.begin(), files.end(), [](const ModFile& a, const ModFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace

bool parseFileModName(const std::string& name, uint32_t& index) {
    if (name.size() != kFileModNameLength) return false;
    if (name[0] != 'F' && name[0] != 'f') return false;
    if (name[5] != '.') return false;
    if (alnumUpper(name.substr(6, 3)) != "BIN") return false;
    // Each of the four digits is checked; "F12a4.BIN" fails at 'a', and on failure index is left
    // untouched.
    uint32_t value = 0;
    for (size_t i = 1; i <= 4; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    index = value;
    return true;
}

std::vector<FileModEntry> scanFileMods(const std::string& modsFolder, const std::string& serial) {
    struct Chosen {
        int32_t priority;
        FileModEntry entry;
    };
    // Keyed by file number, so the result comes out in ascending index order.
    std::map<uint32_t, Chosen> chosen;

    for (const ModFolder& mod : listModFolders(modsFolder)) {
        std::error_code ec;
        if (!fs::is_directory(mod.path / kFilesFolder, ec)) continue;
        int32_t priority = 0;
        const JsonFileRead manifest = readModManifest(mod.path);
        // An invalid manifest drops the whole mod; a mod whose manifest is neither invalid nor
        // valid keeps priority 0 and skips the serial check.
        if (manifest.status == JsonFileStatus::Invalid) continue;
        if (manifest.status == JsonFileStatus::Valid) {
            priority = manifestPriority(manifest.root);
            if (!manifestMatchesSerial(manifest.root, serial)) continue;
        }

        for (ModFile& file : listModFiles(mod.path)) {
            uint32_t index = 0;
            if (!parseFileModName(file.name, index)) {
                logWarn(kChannel, "mod " + mod.name + ": ignoring files/" + file.name + " (expected Fnnnn.BIN)");
                continue;
            }
            FileModEntry entry{static_cast<int32_t>(index), std::move(file.path), mod.name};
            auto found = chosen.find(index);
            if (found == chosen.end()) {
                chosen.emplace(index, Chosen{priority, std::move(entry)});
                continue;
            }
            Chosen& current = found->second;
            // Strictly greater, so on a tie the mod listed earlier keeps the file.
            const bool replaces = priority > current.priority;
            logWarn(kChannel, file.name + " is in mods " + current.entry.mod + " and " + mod.name + "; using " +
                                  (replaces ? mod.name : current.entry.mod));
            if (replaces) current = Chosen{priority, std::move(entry)};
        }
    }

    std::vector<FileModEntry> entries;
    entries.reserve(chosen.size());
    for (auto& [index, choice] : chosen) entries.push_back(std::move(choice.entry));
    return entries;
}

std::vector<GameplayPatch> applyFileMods(Engine& engine, FileRedirect& redirect, const std::string& modsFolder) {
    const std::vector<FileModEntry> entries = scanFileMods(modsFolder, engine.discId);
    if (entries.empty()) return {};

    std::vector<uint8_t> filepos;
    if (!engine.disc.readFile(kFileposFileName, filepos)) {
        logWarn(kChannel, std::string("no ") + kFileposFileName + " on this disc, " + std::to_string(entries.size()) +
                              " file mod(s) skipped");
        return {};
    }
    std::vector<GameplayPatch> patches = redirect.addModFiles(entries, engine.discId, filepos);
    // When no file could be placed, the disc source stays as it was and no patches are returned.
    if (redirect.extents.empty()) return {};

    // Always in front of the disc itself, whatever source was in use; the
    // device wiring hands the override to every CD-ROM controller it makes.
    redirect.underlying = &engine.discSectorSource;
    engine.sectorSourceOverride = &redirect;
    // A controller that already exists is pointed at the redirect directly.
    if (engine.cdrom) engine.cdrom->source = &redirect;
    return patches;
}

}  // namespace zevrik
