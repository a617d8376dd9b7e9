/*
 * Finds the boot file named in a SYSTEM.CNF text. It scans the text line by line for the first
 * line assigning a value after "BOOT", then strips the value down to a bare file name.
 */
#include "cli/selftest/system_cnf.h"

#include <string_view>

namespace zevrik {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    // A view that is blank throughout trims to empty.
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

}  // namespace

std::string parseSystemCnfText(const std::string& text) {
    const std::string_view all(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // A last line without a trailing newline still gets read.
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        // Removes the carriage return of CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 4) continue;
        const size_t boot = line.find("BOOT");
        if (boot == std::string_view::npos) continue;
        const size_t equals = line.find('=', boot);
        if (equals == std::string_view::npos) continue;

        std::string_view value = trim(line.substr(equals + 1));
        const size_t colon = value.find(':');
        // Example: "BOOT = cdrom:\ABC_123.45;1" trims to "cdrom:\ABC_123.45;1", loses "cdrom:" and
        // then "\", and the ";1" cut leaves "ABC_123.45".
        if (colon != std::string_view::npos) value.remove_prefix(colon + 1);
        while (!value.empty() && (value.front() == '\\' || value.front() == '/')) value.remove_prefix(1);
        const size_t semicolon = value.find(';');
        if (semicolon != std::string_view::npos) value = value.substr(0, semicolon);
        // The first matching line decides the result even when its value is empty; later lines are
        // not looked at.
        return std::string(value);
    }
    return {};
}

}  // namespace zevrik
