#include "player/state_slots.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/save_state.h"
#include "core/util/file_read.h"
#include "core/util/replace_file.h"
#include "core/util/utf8_path.h"

namespace zevrik {

namespace fs = std::filesystem;

std::string stateSlotPath(const std::string& saveFolder, const std::string& discId, int slot) {
    const std::string name = (discId.empty() ? std::string("unknown") : discId) + ".state" + std::to_string(slot);
    if (saveFolder.empty()) return name;
    return pathToUtf8(pathFromUtf8(saveFolder) / pathFromUtf8(name));
}

std::string saveStateSlot(Engine& engine, const std::string& path, int slot) {
    std::vector<uint8_t> image;
    engine.saveState(image);
    std::error_code ignored;
    const fs::path parent = pathFromUtf8(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ignored);
    const ReplaceResult written = replaceFile(path, image.data(), image.size());
    if (!written.ok()) {
        removeTemporaryFile(written);
        return "cannot write " + path + ": " + written.detail();
    }
    return "saved slot " + std::to_string(slot) + " (" + path + ")";
}

bool loadStateSlot(Engine& engine, const std::string& path, int slot, std::string& notice) {
    const std::string name = "slot " + std::to_string(slot);
    std::vector<uint8_t> image;
    std::string error;
    if (!save_state::readImageFile(path, image, error)) {
        // Only a missing file is an empty slot; a folder, a pipe or a file too
        // large to be a state is refused with its reason.
        notice = error == kNoSuchFileReason ? name + " is empty" : name + ": " + error;
        return false;
    }
    if (!engine.loadState(image, &error)) {
        notice = name + ": " + error;
        return false;
    }
    notice = "loaded " + name + " (frame " + std::to_string(engine.frameCounter) + ")";
    return true;
}

}  // namespace zevrik
