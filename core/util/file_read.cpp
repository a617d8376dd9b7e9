#include "core/util/file_read.h"

#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zevrik {

namespace fs = std::filesystem;

namespace {

// --- The system's side: opening without waiting, and reads at an offset.

#if defined(_WIN32)

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool isMissingError(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

FileReadStatus openHandle(const fs::path& path, intptr_t& handle, uint64_t& size, std::string& reason) {
    // A folder cannot be opened this way at all (that needs backup
    // semantics), so its open fails and its attributes tell why.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (isMissingError(code)) return FileReadStatus::Missing;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return FileReadStatus::NotRegular;
        }
        reason = std::system_category().message(static_cast<int>(code));
        return FileReadStatus::Failed;
    }
    // Named pipes, consoles and devices ("\\.\pipe\x", "NUL", "COM1") open
    // like files; only a file on a disk is one.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        return FileReadStatus::NotRegular;
    }
    handle = reinterpret_cast<intptr_t>(file);
    size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return FileReadStatus::Read;
}

void closeHandle(intptr_t handle) { CloseHandle(asHandle(handle)); }

// One read of at most 1 GiB at `offset`: the bytes that arrived, 0 at the
// end of the file, -1 on an error.
int64_t readOnce(intptr_t handle, uint64_t offset, char* dst, size_t count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(asHandle(handle), dst, chunk, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

#else

FileReadStatus openHandle(const fs::path& path, intptr_t& handle, uint64_t& size, std::string& reason) {
    // Opening a pipe for reading waits for a writer unless it is opened
    // without blocking; the descriptor's own status then decides, so nothing
    // can be swapped in between a look and the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) return FileReadStatus::Missing;
        // A socket cannot be opened at all; what is there tells why.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FileReadStatus::NotRegular;
        reason = std::generic_category().message(code);
        return FileReadStatus::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = std::generic_category().message(errno);
        ::close(fd);
        return FileReadStatus::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileReadStatus::NotRegular;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    handle = fd;
    size = static_cast<uint64_t>(st.st_size);
    return FileReadStatus::Read;
}

void closeHandle(intptr_t handle) { ::close(static_cast<int>(handle)); }

int64_t readOnce(intptr_t handle, uint64_t offset, char* dst, size_t count) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle), dst, count, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

#endif

// --- The same on every system.

template <typename Buffer>
FileReadStatus readInto(const fs::path& path, uint64_t limit, Buffer& out, uint64_t* sizeOut, std::string* reason) {
    out.clear();
    RegularFile file;
    const FileReadStatus opened = file.open(path, reason);
    if (opened != FileReadStatus::Read) return opened;
    const uint64_t size = file.size();
    if (sizeOut) *sizeOut = size;
    if (size > limit) {
        if (reason) *reason = "larger than " + std::to_string(limit) + " bytes";
        return FileReadStatus::TooLarge;
    }
    out.resize(static_cast<size_t>(size));
    // A file that shrank since it was opened is read as far as it goes.
    bool failed = false;
    out.resize(file.readAt(0, out.data(), out.size(), &failed));
    if (failed) {
        out.clear();
        if (reason) *reason = "the file could not be read";
        return FileReadStatus::Failed;
    }
    return FileReadStatus::Read;
}

}  // namespace

RegularFile::~RegularFile() { close(); }

void RegularFile::close() {
    if (handle_ != kClosed) closeHandle(handle_);
    handle_ = kClosed;
    size_ = 0;
}

FileReadStatus RegularFile::open(const fs::path& path, std::string* reason) {
    close();
    std::string text;
    const FileReadStatus status = openHandle(path, handle_, size_, text);
    if (status == FileReadStatus::Missing) text = kNoSuchFileReason;
    if (status == FileReadStatus::NotRegular) text = kNotRegularReason;
    if (reason) *reason = std::move(text);
    return status;
}

size_t RegularFile::readAt(uint64_t offset, void* dst, size_t count, bool* failed) {
    if (failed) *failed = handle_ == kClosed;
    if (handle_ == kClosed) return 0;
    char* at = static_cast<char*>(dst);
    size_t done = 0;
    while (done < count) {
        const int64_t n = readOnce(handle_, offset + done, at + done, count - done);
        if (n < 0 && failed) *failed = true;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

FileReadStatus readRegularFile(const fs::path& path, uint64_t limit, std::vector<uint8_t>& out, uint64_t* size,
                               std::string* reason) {
    return readInto(path, limit, out, size, reason);
}

FileReadStatus readRegularFile(const fs::path& path, uint64_t limit, std::string& out, uint64_t* size,
                               std::string* reason) {
    return readInto(path, limit, out, size, reason);
}

}  // namespace zevrik
