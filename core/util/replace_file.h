#pragma once
// Replacing a user's file whole. The new contents go to a temporary file
// beside the file they replace ("<file>.tmp"), are flushed to the disk and
// then moved over it, so a crash, a power cut or a full disk leaves either the
// previous file or the new one, never a part of one. A path that is a link is
// replaced where the link leads (the link stays); a folder, a device or a pipe
// of that name is never replaced, nor a file the user may not write. The new
// file gets the permission bits (on Windows the attributes) of the old one;
// where the file system will not set them, the file is saved all the same and
// a warning says so.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace zevrik {

// How a replacement ended.
struct ReplaceResult {
    enum class Step : uint8_t {
        Done,    // the new contents are in place
        Target,  // the path is no regular file, is read-only or cannot be looked at; nothing was written
        Create,  // the temporary file could not be made
        Write,   // writing the temporary file or flushing it to the disk failed
        Move,    // the temporary file could not be moved over the file
    };

    Step step = Step::Done;
    std::string path;       // as the caller gave it (UTF-8)
    std::string temporary;  // the temporary file: the file the path leads to, with ".tmp" appended
    std::string reason;     // why it stopped: the system's text, or what stands in the way
    // Not empty when the old file was moved aside and could not be put back:
    // its contents are there, and the new contents stay in `temporary`.
    std::string aside;

    bool ok() const { return step == Step::Done; }
    // "cannot write <temporary>: <reason>" when the temporary file failed,
    // else "cannot replace <path>: <reason>".
    std::string message() const;
    // The reason, with the temporary file's name in front when it was that
    // file that failed.
    std::string detail() const;
};

// Moves `from` over `to`; tests stand in for the system's move with it.
using MoveFunction =
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec)>;
// Sets the permission bits of the open file `descriptor` (POSIX only); tests
// stand in for the system's fchmod with it.
using ModeFunction = std::function<void(int descriptor, uint32_t mode, std::error_code& ec)>;

// Replaces the file at `path` (UTF-8) with `size` bytes at `data`, or creates
// it. `text` writes the platform's line ends. A leftover regular file at the
// temporary name is replaced; anything else there (a link, a folder) stops the
// replacement untouched. A file the user may not write (no write permission,
// or no write bit at all, which also stops a process that may write anything;
// on Windows the read-only attribute) is refused as "read-only". When the move
// over an existing file fails, the file is moved aside to "<file>.old", the
// new one moved in, and the old one put back when that fails too. A temporary
// file that was written stays after a failure; callers that do not want it
// call removeTemporaryFile. The old file's permission bits are set on the new
// one only where they differ from what it was created with; when that fails
// (file systems without Unix modes) the file is replaced anyway and a WARN
// line on channel "FILE" gives the reason.
ReplaceResult replaceFile(const std::string& path, const void* data, size_t size, bool text = false,
                          const MoveFunction& move = {}, const ModeFunction& setMode = {});

// What replaceFile would refuse at `path` before writing anything: a result
// with step Target (no regular file, read-only, cannot be looked at) or
// Create (something other than a leftover file at the temporary name) and its
// reason, else one with step Done. Looks only; nothing is written or removed.
// A save that must do something first (keep a copy of the old file) asks
// this before, so a refused save leaves everything as it was.
ReplaceResult checkReplacement(const std::string& path);

// The temporary file a replacement of `path` (UTF-8) uses: the file the path
// leads to through links, with ".tmp" appended; `path` + ".tmp" when the
// links cannot be followed.
std::string temporaryFileFor(const std::string& path);

// Removes the temporary file of a failed replacement when it was written and
// is still a regular file, unless it holds the only copy of the new contents
// beside an old file that was left aside; errors are ignored.
void removeTemporaryFile(const ReplaceResult& result);

// Copies the regular file `from` (UTF-8; at most `limit` bytes) to `to` the
// way replaceFile writes a file, with all of its checks: where a link at `to`
// leads, never over a folder, a device, a pipe or a read-only file. A new
// copy gets the permission bits (attributes) of `from`. When `from` cannot be
// read the result has step Target and a reason that names it. A failed copy
// leaves no temporary file behind.
ReplaceResult copyFileOver(const std::string& from, const std::string& to, uint64_t limit);

}  // namespace zevrik
