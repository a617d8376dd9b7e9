#pragma once
// Replacing a file whole: the new contents go to "<path>.tmp" beside it, which
// is then renamed over the file, so a crash or a full disk during the write
// leaves the previous file intact.

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace zevrik {

// `path` is UTF-8 text. `text` opens the temporary file in text mode (the
// platform's line ends). Returns an empty string on success, else a line
// that describes the failure. A temporary file left by a failed rename holds
// the new contents; callers that do not want it call removeTemporaryFile.
std::string replaceFile(const std::string& path, const void* data, size_t size, bool text = false);

// Removes "<path>.tmp" when it is a regular file (a folder or a device of
// that name is not ours to remove); errors are ignored.
void removeTemporaryFile(const std::string& path);

// Copies the file `from` to `to`, replacing a file that stands there: the copy
// goes to "<to>.tmp" and is renamed over it. (The C++ run-time of Windows
// refuses copy_file's overwrite of an existing file.)
void copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

}  // namespace zevrik
