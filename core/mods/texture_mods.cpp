// The texture packs of the mods folder: one pack per mod that has a texture
// folder, ordered by priority, highest first.

#include <algorithm>
#include <system_error>

#include "core/mods/mods_folder.h"
#include "core/mods/vram_texture_hook.h"
#include "core/util/logger.h"

namespace zevrik {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "TextureHook";

// The manifest's texture folder must stay inside the mod: a relative path
// without "..", drive, share or root, as overrides.json entries must be.
bool acceptableTextureFolder(const std::string& name) {
    if (name.size() >= 2 && name.find("..") != std::string::npos) return false;
    return isSafeRelativePath(name);
}

}  // namespace

uint64_t VramTextureHook::loadMods(const std::string& modsFolder) {
    packs.clear();
    std::error_code ec;
    if (!fs::is_directory(fs::path(modsFolder), ec)) {
        logWarn(kChannel, "Mods directory not found: " + modsFolder);
        return 0;
    }

    uint64_t total = 0;
    for (const ModFolder& mod : listModFolders(modsFolder)) {
        auto entry = std::make_unique<ModTexturePack>();
        entry->name = mod.name;
        std::string textureFolder = kDefaultModTextureFolder;

        const JsonFileRead manifest = readModManifest(mod.path);
        if (manifest.status == JsonFileStatus::Valid) {
            entry->priority = manifestPriority(manifest.root);
            textureFolder = manifestTextureFolder(manifest.root);
            if (!manifestMatchesSerial(manifest.root, discSerial)) continue;
        } else if (manifest.status == JsonFileStatus::Invalid) {
            logWarn(kChannel, "Ignoring invalid manifest of mod " + entry->name + ": " + manifest.error);
        }

        if (!acceptableTextureFolder(textureFolder)) continue;
        const fs::path folder = mod.path / pathFromUtf8(textureFolder);
        std::string folderText;
        if (!fs::is_directory(folder, ec) || !narrowPathText(folder, folderText)) continue;
        total += entry->pack.indexDirectory(folderText);
        packs.push_back(std::move(entry));
    }

    std::stable_sort(packs.begin(), packs.end(),
                     [](const auto& a, const auto& b) { return a->priority > b->priority; });
    return total;
}

}  // namespace zevrik
