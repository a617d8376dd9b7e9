// The launcher's operating-system layer: where per-user files live, the
// running program's own path, starting processes from an argument vector,
// the native file dialogs and the system's fonts. platform_posix.cpp and platform_win.cpp hold the
// two sides; nothing else in the launcher calls the OS directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace launcher::platform {

// File name of the player program that sits beside the launcher.
extern const char* const kPlayerProgramName;

// The per-user application-data folder (APPDATA on Windows, $XDG_DATA_HOME or
// ~/.local/share elsewhere); empty when the environment names none.
std::filesystem::path userDataBase();

// The program's own command line as UTF-8 arguments, argument 0 the program.
// Windows splits its command line by the C runtime's rules (quotes and
// backslashes) from the wide text, so no argument loses characters to the
// ANSI code page; elsewhere they are argv as given.
std::vector<std::string> programArguments(int argc, char** argv);

// Path of the running program file, when the OS can tell it.
std::optional<std::filesystem::path> selfProgramPath();

// A path as UTF-8 text; what cannot be represented becomes U+FFFD.
std::string pathText(const std::filesystem::path& path);
std::filesystem::path pathFromText(const std::string& utf8);

// Why a file was refused for reading or writing: it is no regular file (a
// folder, a pipe, a device, a socket, also at the end of links). Such a file
// is never read or written, and looking at it never blocks.
inline constexpr const char* kNotRegularFile = "not a regular file";
// Why a file was refused for writing: the user may not write it (see
// ReplacedFile::readOnly).
inline constexpr const char* kReadOnlyFile = "read-only";

struct FileRead {
  std::optional<std::string> bytes;
  std::uintmax_t size = 0;  // the file's whole size, when it could be opened
  std::string error;        // why nothing could be read
};

// Reads a regular file: all of it when it holds at most `limit` bytes
// (otherwise no bytes, but its size), or with `tail` its last `limit` bytes
// whatever its size.
FileRead readRegularFile(const std::filesystem::path& path, std::uintmax_t limit, bool tail = false);

struct ChildResult {
  bool started = false;
  // The raw exit status when the child ended and it could be read. A child
  // ended by a signal reports 128 + the signal number, as shells do.
  std::optional<std::uint32_t> exitCode;
  std::string error;     // why starting or waiting failed
  std::string logError;  // why standard error could not go to the file asked for
};

// Runs `program` (found by the usual rules for a program name) with `args`
// passed as separate arguments, standard input inherited, standard output
// discarded and standard error written to `stderrFile` when one is given
// (created or emptied first; when it cannot be opened, or is no regular file,
// the child inherits our standard error and `logError` says why). No console
// window appears on Windows. Waits for the end.
ChildResult runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::optional<std::filesystem::path>& stderrFile);

// Starts `program` with `args`, inherited standard streams, and does not wait
// for it. Returns the OS error text on failure.
std::optional<std::string> startDetached(const std::filesystem::path& program,
                                         const std::vector<std::string>& args);

// Native dialogs; they block until closed. None when cancelled or failed.
// `filterName`/`extension` empty means no filter.
std::optional<std::filesystem::path> pickFile(const std::string& filterName, const std::string& extension);
std::optional<std::filesystem::path> pickFolder();

// What replacing an existing file keeps of it, and whether it may be
// replaced at all.
struct ReplacedFile {
  // The user may not write it (POSIX: no write permission, or no write bit
  // at all, which also holds for a process that may write anything; Windows:
  // the read-only attribute). Such a file is never replaced.
  bool readOnly = false;
  std::uint32_t keep = 0;  // permission bits (Windows: attributes) for the new file
};

// Looks at the existing regular file at `path`. Returns the OS error text
// when it cannot.
std::optional<std::string> lookAtReplacedFile(const std::filesystem::path& path, ReplacedFile& file);

// Creates `path` as a new file (failing when anything already has that name)
// with the permissions of the file it is to replace when one is given, writes
// `bytes` into it and flushes them to the disk before closing it. Returns the
// OS error text on failure. Permissions that cannot be set (file systems
// without them refuse) do not stop the write: `warning` then gets the reason.
std::optional<std::string> writeNewFileToDisk(const std::filesystem::path& path, std::string_view bytes,
                                              const ReplacedFile* replaced = nullptr, std::string* warning = nullptr);

#ifndef _WIN32
// Sets the permission bits of an open file (fchmod); tests put a failing one
// in its place.
extern int (*setFileMode)(int fd, mode_t mode);
#endif

// Renames `from` over the file `to` (replacing it) so that the change is on
// the disk when it returns: the folder is flushed after the rename, or the
// move is written through. Returns the OS error text on failure.
std::optional<std::string> moveOverOnDisk(const std::filesystem::path& from, const std::filesystem::path& to);

// A font file of the system; `index` picks a member of a font collection.
struct SystemFont {
  std::filesystem::path file;
  int index = 0;
};

// A scalable font of the system with glyphs for `chars` (for as many of
// them as any font has), to stand behind the launcher's own fonts; none when
// the system has none. Linux asks fontconfig; Windows takes the first of its
// Japanese fonts found in the Windows fonts folder.
std::optional<SystemFont> systemFontFor(const std::vector<char32_t>& chars);

// Text of an OS error number (errno or GetLastError).
std::string errorText(int code);

}  // namespace launcher::platform
