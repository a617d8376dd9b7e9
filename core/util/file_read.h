#pragma once
// Reading files of outside input: only a regular file (a folder, a device, a
// socket or a pipe is refused before anything is read, and opening one never
// waits for a writer) and, for whole-file reads, only up to a size the caller
// names, so a wrong path never hangs, aborts or exhausts memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zevrik {

enum class FileReadStatus {
    Read,        // the whole file is in the buffer (for RegularFile::open: the file is open)
    Missing,     // nothing is there
    NotRegular,  // a folder, device, pipe or socket
    TooLarge,    // larger than the limit; nothing was read
    Failed,      // could not be opened or read
};

// The reason texts of a refused file.
inline constexpr const char* kNoSuchFileReason = "no such file";
inline constexpr const char* kNotRegularReason = "not a regular file";

// One regular file open for reading. Other programs may read and write it
// meanwhile; reads take an offset, so nothing depends on an earlier short read.
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Closes whatever was open, then opens `path`. Anything but Read leaves
    // the file closed, with `reason` (when given) saying why: "no such file",
    // "not a regular file" or the system's text.
    FileReadStatus open(const std::filesystem::path& path, std::string* reason = nullptr);
    void close();
    bool isOpen() const { return handle_ != kClosed; }
    // The size when the file was opened.
    uint64_t size() const { return size_; }
    // Reads up to `count` bytes at byte `offset`; returns how many arrived
    // (fewer at the end of the file or after a read error, which sets
    // `failed` when given).
    size_t readAt(uint64_t offset, void* dst, size_t count, bool* failed = nullptr);

private:
    static constexpr intptr_t kClosed = -1;  // also the system's invalid handle on Windows
    intptr_t handle_ = kClosed;
    uint64_t size_ = 0;
};

// Reads the whole regular file at `path` of at most `limit` bytes into `out`
// (replacing its contents). On anything but Read `out` is left empty;
// `size` (when given) gets the file's size whenever it is known, and `reason`
// (when given) the text of RegularFile::open, or for TooLarge
// "larger than <limit> bytes".
FileReadStatus readRegularFile(const std::filesystem::path& path, uint64_t limit, std::vector<uint8_t>& out,
                               uint64_t* size = nullptr, std::string* reason = nullptr);
FileReadStatus readRegularFile(const std::filesystem::path& path, uint64_t limit, std::string& out,
                               uint64_t* size = nullptr, std::string* reason = nullptr);

}  // namespace zevrik
