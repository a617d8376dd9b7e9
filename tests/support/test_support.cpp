#include "support/test_support.h"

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
// Under Wine the oracles (python3, xorriso, ffmpeg) are programs of the Linux
// host that a Windows process cannot start. tools/host-bridge.py runs them:
// a command goes into the folder named by ZEVRIK_HOST_BRIDGE as <id>.cmd, and
// its output and exit code come back as <id>.out and <id>.code.
int runCommand(const std::string& command, std::string* output) {
    const char* bridge = std::getenv("ZEVRIK_HOST_BRIDGE");
    if (!bridge || !*bridge) return -1;
    static std::atomic<unsigned> counter{0};
    const fs::path dir(bridge);
    const std::string id = std::to_string(std::random_device{}()) + "-" + std::to_string(counter++);
    writeFile(dir / (id + ".tmp"), command);
    fs::rename(dir / (id + ".tmp"), dir / (id + ".cmd"));
    const fs::path code = dir / (id + ".code");
    for (int waited = 0; !fs::exists(code); ++waited) {
        if (waited > 6000) return -1;  // ten minutes
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (output) {
        const std::vector<uint8_t> bytes = readFile(dir / (id + ".out"));
        output->append(bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> text = readFile(code);
    std::error_code ec;
    fs::remove(dir / (id + ".out"), ec);
    fs::remove(code, ec);
    return std::atoi(std::string(text.begin(), text.end()).c_str());
}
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
