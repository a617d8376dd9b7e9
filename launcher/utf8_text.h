// UTF-8 checks and file reading shared by the launcher's readers.
#pragma once

#include <cstddef>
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

// Whole file as bytes; none when nothing is there, or when it is no regular
// file, cannot be opened or read, or is larger than `limit`: then `*notRead`
// (when given) says why, in words that follow the file's name ("is too large
// (over 16 MiB)", "could not be read (Permission denied)"). A file that is no
// regular file is never opened, so a pipe does not block.
std::optional<std::string> readFileBytes(const std::filesystem::path& path,
                                         std::uintmax_t limit = kMaxReadBytes, std::string* notRead = nullptr);

// Whole file as UTF-8 text; none when readFileBytes gives none (with
// `*notRead` as there) or the bytes are not valid UTF-8 (the file was read:
// `*notRead` stays as it was).
std::optional<std::string> readUtf8File(const std::filesystem::path& path, std::string* notRead = nullptr);

// The last `limit` bytes of a file (all of it when smaller); none when it
// cannot be read or is no regular file.
std::optional<std::string> readFileTail(const std::filesystem::path& path, std::uintmax_t limit);

// Drops one leading byte order mark (U+FEFF) when present.
std::string_view dropByteOrderMark(std::string_view text);

// Deepest nesting the launcher reads in its JSON files, the player's own
// bound, so the launcher takes a settings.json exactly when the player does.
// The document's value is at depth 0, the members and elements of a
// container at depth d at d + 1.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Checks a JSON text before the JSON library sees it: false when it holds a
// NUL byte (the library would take it for the end of the text) or a value
// deeper than `maxDepth`. Strings are skipped; brackets in a text that is
// not JSON may be miscounted, but never below what a parser of the text
// would open before it fails.
bool jsonTextWithinLimits(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace launcher
