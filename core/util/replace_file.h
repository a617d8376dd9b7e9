#pragma once
// Replacing a file whole: the new contents go to "<path>.tmp" beside it, which
// is then renamed over the file, so a crash or a full disk during the write
// leaves the previous file intact.

#include <cstddef>
#include <string>

namespace zevrik {

// `path` is UTF-8 text. `text` opens the temporary file in text mode (the
// platform's line ends). Returns an empty string on success, else a line
// that describes the failure; a failed write removes the temporary file.
std::string replaceFile(const std::string& path, const void* data, size_t size, bool text = false);

}  // namespace zevrik
