/*
 * Walks UTF-8 text one character at a time with decodeUtf8, which always moves pos forward by at
 * least one byte, so every loop here ends; validation, trimming and first-word splitting all build
 * on it.
 */
#include "launcher/update/unicode_text.h"

namespace launcher {

bool isUnicodeSpace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

char32_t decodeUtf8(std::string_view text, size_t& pos) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // pos must be below text.size(); the callers here keep to that.
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t c = 0, minimum = 0;
    if (lead < 0x80) { ++pos; return lead; }
    // Lead bytes 0xC0, 0xC1 and those above 0xF4 are refused at once; they can only start overlong
    // or out-of-range sequences.
    if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; c = lead & 0x1F; minimum = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; c = lead & 0x0F; minimum = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; c = lead & 0x07; minimum = 0x10000; }
    else { ++pos; return kReplacement; }
    // A sequence cut short by the end of text: a lone 0xC3 as the last byte gives U+FFFD.
    if (pos + extra >= text.size()) { ++pos; return kReplacement; }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) { ++pos; return kReplacement; }
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, values beyond U+10FFFF and surrogates are refused: E0 80 80 decodes to 0,
    // below 0x800, so it gives U+FFFD.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++pos; return kReplacement; }
    pos += extra + 1;
    return c;
}

bool isValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = decodeUtf8(text, pos);
        // A real U+FFFD takes three bytes; a replacement for a bad byte takes one.
        if (c == 0xFFFD && pos - start == 1) return false;
    }
    return true;
}

std::string_view trimUnicodeSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t next = begin;
        if (!isUnicodeSpace(decodeUtf8(text, next))) break;
        begin = next;
    }
    // end stays at the byte after the last non-space character: for "ab  " it ends at 2, so the
    // result is "ab".
    size_t end = begin, pos = begin;
    while (pos < text.size()) {
        const bool space = isUnicodeSpace(decodeUtf8(text, pos));
        if (!space) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::string_view firstWord(std::string_view text) {
    const std::string_view rest = trimUnicodeSpace(text);
    size_t pos = 0, end = 0;
    while (pos < rest.size()) {
        if (isUnicodeSpace(decodeUtf8(rest, pos))) break;
        end = pos;
    }
    return rest.substr(0, end);
}

}  // namespace launcher
