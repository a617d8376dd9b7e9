// Under Wine the test oracles (python3, openssl, xorriso, ffmpeg) are
// programs of the Linux host that a Windows process cannot start.
// tools/host-bridge.py runs them: a command goes into the folder named by
// ZEVRIK_HOST_BRIDGE as <id>.cmd, and its output and exit code come back as
// <id>.out and <id>.code. Header-only: the launcher's tests, which link none
// of the core, use it too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace zevrik::test {

// The command's exit code; -1 when there is no bridge or it did not answer.
inline int runThroughHostBridge(const std::string& command, std::string* output = nullptr) {
    namespace fs = std::filesystem;
    const char* bridge = std::getenv("ZEVRIK_HOST_BRIDGE");
    if (!bridge || !*bridge) return -1;
    static std::atomic<unsigned> counter{0};
    const fs::path dir(bridge);
    const std::string id = std::to_string(std::random_device{}()) + "-" + std::to_string(counter++);
    // Under a loaded Wine a rename now and then fails for no lasting reason
    // (it comes back as EIO): the command is written and handed over again,
    // unless the rename took place all the same. From .cmd on, one of these
    // names is there until the client takes the answer.
    const auto arrived = [&] {
        std::error_code ec;
        for (const char* sign : {".cmd", ".run", ".code"})
            if (fs::exists(dir / (id + sign), ec)) return true;
        return false;
    };
    const fs::path handed = dir / (id + ".tmp");
    std::error_code failed;
    bool handedOver = false;
    for (int attempt = 0; !handedOver && attempt < 50; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(handed, std::ios::binary) << command;
        fs::rename(handed, dir / (id + ".cmd"), failed);
        handedOver = !failed || arrived();
    }
    if (!handedOver) {
        std::fprintf(stderr, "host bridge: cannot hand over %s: %s\n", id.c_str(), failed.message().c_str());
        std::error_code ec;
        fs::remove(handed, ec);
        return -1;
    }
    const fs::path code = dir / (id + ".code");
    std::error_code looked;
    for (int waited = 0; !fs::exists(code, looked); ++waited) {
        if (waited > 6000) return -1;  // ten minutes
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    if (output) *output += read(dir / (id + ".out"));
    const std::string text = read(code);
    std::error_code ec;
    fs::remove(dir / (id + ".out"), ec);
    fs::remove(code, ec);
    return std::atoi(text.c_str());
}

}  // namespace zevrik::test
