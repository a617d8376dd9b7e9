#pragma once
// A 32-bit value as eight upper-case hex digits without prefix, the form the
// loader's log lines and the texture file names use.

#include <cstdint>
#include <cstdio>
#include <string>

namespace zevrik {

inline std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace zevrik
