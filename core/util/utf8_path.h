#pragma once
// Paths travel as UTF-8 strings (from the command line, the settings and JSON
// files); these turn them into file-system paths and back the same way on
// every host.

#include <filesystem>
#include <string>

namespace zevrik {

inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace zevrik
