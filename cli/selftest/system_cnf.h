#pragma once
// The boot file named by a SYSTEM.CNF text.

#include <string>

namespace zevrik {

// The value of the first line (of at least 4 characters) holding "BOOT" with
// an "=" at or after it: trimmed, without any device prefix up to the first
// ":", leading "\" and "/" and any ";" version suffix. Empty when no line
// names one.
std::string parseSystemCnfText(const std::string& text);

}  // namespace zevrik
