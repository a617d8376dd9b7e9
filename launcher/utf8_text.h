// UTF-8 checks and file reading shared by the launcher's readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/update/unicode_text.h"  // isValidUtf8

namespace launcher {

// The bytes with every invalid sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

// Largest file the launcher reads whole (settings and configuration files);
// a larger one counts as unreadable.
inline constexpr std::uintmax_t kMaxReadBytes = 16u << 20;

// Whole file as bytes; none when it cannot be opened or read, or is larger
// than `limit`.
std::optional<std::string> readFileBytes(const std::filesystem::path& path,
                                         std::uintmax_t limit = kMaxReadBytes);

// Whole file as UTF-8 text; none when unreadable or not valid UTF-8.
std::optional<std::string> readUtf8File(const std::filesystem::path& path);

// The last `limit` bytes of a file (all of it when smaller); none when it
// cannot be read.
std::optional<std::string> readFileTail(const std::filesystem::path& path, std::uintmax_t limit);

// Drops one leading byte order mark (U+FEFF) when present.
std::string_view dropByteOrderMark(std::string_view text);

}  // namespace launcher
