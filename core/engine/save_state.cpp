#include "core/engine/save_state.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/util/utf8_path.h"

namespace zevrik::save_state {

bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const std::filesystem::path file = pathFromUtf8(path);
    std::error_code code;
    std::ifstream in;
    if (std::filesystem::is_regular_file(file, code)) in.open(file, std::ios::binary | std::ios::ate);
    if (!in.is_open() || !in) {
        error = kCannotRead;
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = kCannotRead;
        return false;
    }
    if (static_cast<uint64_t>(size) > kMaxImageBytes) {
        error = "too large for a save state (" + std::to_string(size) + " bytes)";
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in) {
        error = kCannotRead;
        return false;
    }
    return true;
}

}  // namespace zevrik::save_state
