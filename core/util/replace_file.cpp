#include "core/util/replace_file.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/util/file_read.h"
#include "core/util/logger.h"
#include "core/util/utf8_path.h"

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
#include <cstdio>
#endif

namespace zevrik {

namespace fs = std::filesystem;

namespace {

using Step = ReplaceResult::Step;

// Links followed before giving up, as the system does for its own look-ups.
constexpr int kMaxLinks = 40;

// Why a file the user may not write is not replaced.
constexpr const char* kReadOnly = "read-only";

// Log channel of the warnings a replacement gives.
constexpr const char* kChannel = "FILE";

// What a replacement takes over from the file it replaces, and whether it
// may replace it at all.
struct OldFile {
    bool readOnly = false;
    uint32_t keep = 0;  // permission bits (Windows: attributes) of the new file
};

// --- The system's side: the old file's permissions, a new file flushed to
// the disk, and a move that is on the disk once it returns.

#if defined(_WIN32)

constexpr bool kTextLinesEndInCrLf = true;

std::string systemText(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

// Attributes a replacement takes over; read-only is never among them, as a
// read-only file is not replaced.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool lookAtOldFile(const fs::path& file, OldFile& old, std::string& reason) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = systemText(GetLastError());
        return false;
    }
    old.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    old.keep = attributes & kKeptAttributes;
    return true;
}

Step writeNewFile(const fs::path& path, const char* data, size_t size, const OldFile* old, const ModeFunction&,
                  std::string& reason, std::string&) {
    const DWORD attributes = old && old->keep != 0 ? old->keep : FILE_ATTRIBUTE_NORMAL;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemText(GetLastError());
        return Step::Create;
    }
    bool good = true;
    while (good && size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        good = WriteFile(file, data, chunk, &written, nullptr) && written > 0;
        data += written;
        size -= written;
    }
    if (good) good = FlushFileBuffers(file);
    if (!good) reason = systemText(GetLastError());
    if (!CloseHandle(file) && good) {
        reason = systemText(GetLastError());
        good = false;
    }
    return good ? Step::Done : Step::Write;
}

void moveOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
    }
}

#else

constexpr bool kTextLinesEndInCrLf = false;

std::string systemText(int code) { return std::generic_category().message(code); }

bool lookAtOldFile(const fs::path& file, OldFile& old, std::string& reason) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        reason = systemText(errno);
        return false;
    }
    old.keep = st.st_mode & 0777;
    // The system decides for this process; a file without any write bit is
    // read-only as well for a process it lets write anything (root).
    old.readOnly = (st.st_mode & 0222) == 0 || (::access(file.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
    return true;
}

void setModeOf(int descriptor, uint32_t mode, std::error_code& ec) {
    ec.clear();
    if (::fchmod(descriptor, static_cast<mode_t>(mode)) != 0) ec.assign(errno, std::generic_category());
}

std::string octal(uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// `modeWarning` gets a text when the file was made without the old file's
// bits; the file is written all the same.
Step writeNewFile(const fs::path& path, const char* data, size_t size, const OldFile* old,
                  const ModeFunction& setMode, std::string& reason, std::string& modeWarning) {
    // Made with the old file's bits from the start, so its contents are never
    // open to more users than before; the mask for new files (umask) may
    // have taken some away, which are then given back.
    const mode_t mode = old ? static_cast<mode_t>(old->keep) : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        reason = systemText(errno);
        return Step::Create;
    }
    struct stat made {};
    if (old && (::fstat(fd, &made) != 0 || (made.st_mode & 0777) != mode)) {
        // Some file systems (FUSE, network mounts) have no Unix modes and
        // refuse to set them; the contents matter more than the bits.
        std::error_code ec;
        (setMode ? setMode : ModeFunction(setModeOf))(fd, mode, ec);
        if (ec) {
            const bool known = ::fstat(fd, &made) == 0;
            modeWarning = "permissions " + octal(mode) + " could not be kept" +
                          (known ? " (it now has " + octal(made.st_mode) + ")" : std::string()) + ": " +
                          ec.message();
        }
    }
    bool good = true;
    while (good && size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        good = n > 0;
        if (good) {
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    if (good) good = ::fsync(fd) == 0;
    if (!good) reason = systemText(errno != 0 ? errno : EIO);
    if (::close(fd) != 0 && good) {
        reason = systemText(errno);
        good = false;
    }
    return good ? Step::Done : Step::Write;
}

void moveOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ec.assign(errno, std::generic_category());
        return;
    }
    // The folder holds the new name: flushed too, the move survives a power
    // cut. (Some file systems cannot flush a folder; the move stands anyway.)
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#endif

// --- The same on every system.

std::string textWithPlatformLineEnds(const char* data, size_t size) {
    std::string out;
    out.reserve(size + size / 16);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') out += '\r';
        out += data[i];
    }
    return out;
}

// Follows `file` through links to the file they lead to; `status` is then
// that file's (not_found when it does not exist yet).
bool followLinks(fs::path& file, fs::file_status& status, std::string& reason) {
    for (int links = 0;; ++links) {
        std::error_code ec;
        status = fs::symlink_status(file, ec);
        if (ec && status.type() != fs::file_type::not_found) {
            reason = ec.message();
            return false;
        }
        if (!fs::is_symlink(status)) return true;
        if (links == kMaxLinks) {
            reason = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
            return false;
        }
        const fs::path next = fs::read_symlink(file, ec);
        if (ec) {
            reason = ec.message();
            return false;
        }
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
}

// Whether the temporary name is free for a new file: nothing is there, or a
// leftover regular file of an earlier attempt; anything else of that name is
// not ours.
bool temporaryNameIsOurs(const fs::path& tmp, bool& leftover, std::string& reason) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(tmp, ec);
    leftover = false;
    if (status.type() == fs::file_type::not_found) return true;
    if (ec) {
        reason = ec.message();
        return false;
    }
    if (!fs::is_regular_file(status)) {
        reason = "already exists and is not a regular file";
        return false;
    }
    leftover = true;
    return true;
}

// What a replacement found before writing anything.
struct Prepared {
    fs::path target;  // where the path's links lead
    fs::path tmp;
    bool replacing = false;  // a file is there
    OldFile old;
    bool leftover = false;  // a regular file of an earlier attempt has the temporary name
};

// Looks at the path and at the temporary name. False when the replacement is
// refused; `result` then has the step and the reason.
bool prepare(const std::string& path, ReplaceResult& result, Prepared& p) {
    result.path = path;
    p.target = pathFromUtf8(path);
    result.temporary = path + ".tmp";

    fs::file_status status;
    if (!followLinks(p.target, status, result.reason)) {
        result.step = Step::Target;
        return false;
    }
    p.tmp = p.target;
    p.tmp += ".tmp";
    result.temporary = pathToUtf8(p.tmp);
    p.replacing = status.type() != fs::file_type::not_found;
    if (p.replacing && !fs::is_regular_file(status)) {
        result.step = Step::Target;
        result.reason = "not a regular file";
        return false;
    }
    if (p.replacing && !lookAtOldFile(p.target, p.old, result.reason)) {
        result.step = Step::Target;
        return false;
    }
    if (p.old.readOnly) {
        result.step = Step::Target;
        result.reason = kReadOnly;
        return false;
    }
    if (!temporaryNameIsOurs(p.tmp, p.leftover, result.reason)) {
        result.step = Step::Create;
        return false;
    }
    return true;
}

// replaceFile, with the bits (attributes) a new file gets when nothing is
// there to take them from: `newFileLike`, or the defaults when it is null.
ReplaceResult replaceWith(const std::string& path, const void* data, size_t size, bool text, const MoveFunction& move,
                          const ModeFunction& setMode, const OldFile* newFileLike) {
    ReplaceResult result;
    Prepared p;
    if (!prepare(path, result, p)) return result;
    const fs::path& target = p.target;
    const fs::path& tmp = p.tmp;
    if (p.leftover) {
        std::error_code ec;
        fs::remove(tmp, ec);
        if (ec) {
            result.step = Step::Create;
            result.reason = ec.message();
            return result;
        }
    }

    const char* bytes = static_cast<const char*>(data);
    std::string converted;
    if (text && kTextLinesEndInCrLf) {
        converted = textWithPlatformLineEnds(bytes, size);
        bytes = converted.data();
        size = converted.size();
    }
    std::string modeWarning;
    const OldFile* like = p.replacing ? &p.old : newFileLike;
    result.step = writeNewFile(tmp, bytes, size, like, setMode, result.reason, modeWarning);
    if (!result.ok()) return result;
    const auto done = [&] {
        if (!modeWarning.empty()) logWarn(kChannel, "saved " + path + ", but its " + modeWarning);
    };

    const MoveFunction& moveFile = move ? move : MoveFunction(moveOver);
    std::error_code ec;
    moveFile(tmp, target, ec);
    if (!ec) {
        done();
        return result;
    }
    result.step = Step::Move;
    result.reason = ec.message();

    // Some hosts refuse to move a file over another: the old file steps
    // aside (when nothing else has its aside name) and comes back if the new
    // one still cannot take its place. A file that became read-only since it
    // was looked at is refused as it was then.
    std::error_code ignored;
    fs::path aside = target;
    aside += ".old";
    if (!p.replacing || fs::symlink_status(aside, ignored).type() != fs::file_type::not_found) return result;
    std::string unused;
    if (!lookAtOldFile(target, p.old, unused) || p.old.readOnly) return result;
    moveFile(target, aside, ec);
    if (ec) return result;
    moveFile(tmp, target, ec);
    if (ec) {
        result.reason += "; " + ec.message();
        moveFile(aside, target, ec);
        if (ec) {
            // Neither file is at the path now: say where both are, and keep both.
            result.aside = pathToUtf8(aside);
            result.reason += "; the old contents are in " + result.aside +
                             ", the new ones in " + result.temporary;
        }
        return result;
    }
    fs::remove(aside, ignored);
    result.step = Step::Done;
    result.reason.clear();
    done();
    return result;
}

}  // namespace

std::string ReplaceResult::message() const {
    if (step == Step::Create || step == Step::Write) return "cannot write " + temporary + ": " + reason;
    return "cannot replace " + path + ": " + reason;
}

std::string ReplaceResult::detail() const {
    if (step == Step::Create || step == Step::Write) return temporary + ": " + reason;
    return reason;
}

ReplaceResult replaceFile(const std::string& path, const void* data, size_t size, bool text,
                          const MoveFunction& move, const ModeFunction& setMode) {
    return replaceWith(path, data, size, text, move, setMode, nullptr);
}

ReplaceResult checkReplacement(const std::string& path) {
    ReplaceResult result;
    Prepared prepared;
    prepare(path, result, prepared);
    return result;
}

std::string temporaryFileFor(const std::string& path) {
    fs::path target = pathFromUtf8(path);
    fs::file_status status;
    std::string reason;
    if (!followLinks(target, status, reason)) return path + ".tmp";
    target += ".tmp";
    return pathToUtf8(target);
}

void removeTemporaryFile(const ReplaceResult& result) {
    if (result.step != Step::Write && result.step != Step::Move) return;
    if (!result.aside.empty()) return;
    const fs::path tmp = pathFromUtf8(result.temporary);
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(tmp, ignored))) fs::remove(tmp, ignored);
}

ReplaceResult copyFileOver(const std::string& from, const std::string& to, uint64_t limit) {
    const fs::path source = pathFromUtf8(from);
    std::vector<uint8_t> bytes;
    std::string reason;
    OldFile like;
    if (readRegularFile(source, limit, bytes, nullptr, &reason) != FileReadStatus::Read ||
        !lookAtOldFile(source, like, reason)) {
        ReplaceResult result;
        result.step = Step::Target;
        result.path = to;
        result.temporary = temporaryFileFor(to);
        result.reason = "cannot read " + from + ": " + reason;
        return result;
    }
    const ReplaceResult result = replaceWith(to, bytes.data(), bytes.size(), false, {}, {}, &like);
    removeTemporaryFile(result);
    return result;
}

}  // namespace zevrik
