#pragma once
// Hex text: a 32-bit value as eight upper-case digits without prefix (the
// form the loader's log lines and the texture file names use), and the value
// of one digit of either case.

#include <cstdint>
#include <cstdio>
#include <string>

namespace zevrik {

inline std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// 0 to 15 for a hex digit, -1 for anything else.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace zevrik
