#include "support/test_support.h"

#include "support/host_bridge.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace zevrik::test {

namespace fs = std::filesystem;

fs::path guestProgram(const std::string& name) { return fs::path(ZEVRIK_GUEST_DIR) / (name + ".exe"); }

bool guestProgramsAvailable() { return fs::exists(fs::path(ZEVRIK_GUEST_DIR)); }

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (;;) {
        fs::path candidate = fs::temp_directory_path() /
                             ("zevrik-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

#ifdef _WIN32
int runCommand(const std::string& command, std::string* output) { return runThroughHostBridge(command, output); }
#else
int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output) output->append(buffer, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

int runPython(const std::string& script, const std::vector<std::string>& args, std::string* output) {
    TempDir dir;
    const fs::path file = dir / "oracle.py";
    writeFile(file, script);
    std::string command = "python3 " + quoted(file.string());
    for (const auto& a : args) command += " " + quoted(a);
    return runCommand(command, output);
}

int runPngScript(const std::string& scriptPath, const std::string& body, const std::vector<std::string>& args,
                 std::string* output) {
    const fs::path source(ZEVRIK_SOURCE_DIR);
    const std::vector<uint8_t> encoder = readFile(source / "tests/support/png_chunks.py");
    const std::vector<uint8_t> script = readFile(source / scriptPath);
    return runPython(std::string(encoder.begin(), encoder.end()) + "\n" + std::string(script.begin(), script.end()) +
                         "\n" + body,
                     args, output);
}

}  // namespace zevrik::test
