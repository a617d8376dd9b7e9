#pragma once
// Helpers of the mods tests: captured log lines, the python PNG writer and
// VRAM pictures written for python oracles.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zevrik::test {

// Captures standard output (where INFO and WARN lines go) for its lifetime.
class LogCapture {
public:
    LogCapture() { testing::internal::CaptureStdout(); }
    ~LogCapture() {
        if (!taken_) testing::internal::GetCapturedStdout();
    }
    const std::string& text() {
        if (!taken_) {
            text_ = testing::internal::GetCapturedStdout();
            taken_ = true;
        }
        return text_;
    }
    size_t count(const std::string& needle) {
        size_t n = 0;
        for (size_t at = text().find(needle); at != std::string::npos; at = text().find(needle, at + 1)) ++n;
        return n;
    }

private:
    bool taken_ = false;
    std::string text_;
};

// Runs `body` after the shared PNG writer and reader (png_writer.py); its
// output goes to `output` when given. Returns python's exit status.
inline int runPngPython(const std::string& body, const std::vector<std::string>& args = {},
                        std::string* output = nullptr) {
    return runPngScript("tests/core/mods/png_writer.py", body, args, output);
}

// 1024 x 512 halfwords of a fixed pseudo-random picture.
inline std::vector<uint16_t> patternVram(uint32_t seed) {
    std::vector<uint16_t> vram(1024 * 512);
    uint32_t state = seed;
    for (uint16_t& pixel : vram) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<uint16_t>(state >> 16);
    }
    return vram;
}

inline void writeVram(const std::filesystem::path& path, const std::vector<uint16_t>& vram) {
    std::vector<uint8_t> bytes;
    bytes.reserve(vram.size() * 2);
    for (uint16_t pixel : vram) {
        bytes.push_back(static_cast<uint8_t>(pixel));
        bytes.push_back(static_cast<uint8_t>(pixel >> 8));
    }
    writeFile(path, bytes);
}

}  // namespace zevrik::test
