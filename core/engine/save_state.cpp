/*
 * Reads a save-state file through readRegularFile, capped at kMaxImageBytes. A too-large file gets
 * its own message with the reported size; any other failure keeps readRegularFile's error text.
 */
#include "core/engine/save_state.h"

#include "core/util/file_read.h"
#include "core/util/utf8_path.h"

namespace zevrik::save_state {

bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    uint64_t size = 0;
    switch (readRegularFile(pathFromUtf8(path), kMaxImageBytes, bytes, &size, &error)) {
    case FileReadStatus::Read:
        return true;
    case FileReadStatus::TooLarge:
        error = "too large for a save state (" + std::to_string(size) + " bytes)";
        return false;
    default:
        return false;
    }
}

}  // namespace zevrik::save_state
