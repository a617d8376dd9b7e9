// The little Unicode text handling the updater needs: white space as Unicode
// defines it, over UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

bool isUnicodeSpace(char32_t c);

// Decodes one character at text[pos], advancing pos; an invalid sequence gives
// U+FFFD and skips one byte.
char32_t decodeUtf8(std::string_view text, size_t& pos);

bool isValidUtf8(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trimUnicodeSpace(std::string_view text);

// The first run of characters that are not white space, or "".
std::string_view firstWord(std::string_view text);

}  // namespace launcher
