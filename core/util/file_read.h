#pragma once
// Reading a whole file of outside input: only a regular file (a folder, a
// device or a pipe is refused before anything is read) and only up to a size
// the caller names, so a wrong path never aborts or exhausts memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zevrik {

enum class FileReadStatus {
    Read,        // the whole file is in the buffer
    Missing,     // nothing is there
    NotRegular,  // a folder, device, pipe or socket
    TooLarge,    // larger than the limit; nothing was read
    Failed,      // could not be opened or read
};

// Reads the whole regular file at `path` of at most `limit` bytes into `out`
// (replacing its contents). On anything but Read `out` is left empty;
// `size` (when given) gets the file's size whenever it is known, and
// `reason` (when given) why a file that is there was not read: the system's
// text, "not a regular file" or "larger than <limit> bytes".
FileReadStatus readRegularFile(const std::filesystem::path& path, uint64_t limit, std::vector<uint8_t>& out,
                               uint64_t* size = nullptr, std::string* reason = nullptr);
FileReadStatus readRegularFile(const std::filesystem::path& path, uint64_t limit, std::string& out,
                               uint64_t* size = nullptr, std::string* reason = nullptr);

}  // namespace zevrik
