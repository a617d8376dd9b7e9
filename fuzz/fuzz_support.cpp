#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/engine/engine.h"
#include "core/util/byte_order.h"
#include "core/util/logger.h"

namespace zevrik::fuzz {

namespace fs = std::filesystem;

void quietLog() { Logger::instance().minLevel = Logger::kError + 1; }

namespace {

struct Scratch {
    fs::path path;
    Scratch() {
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = base / ("zevrik-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(path, ec);
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const fs::path& scratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

void writeBytes(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    writeBytes(path, bytes.data(), bytes.size());
}

void writeText(const fs::path& path, std::string_view text) {
    writeBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace {

struct Run {
    uint32_t offset;
    uint32_t length;
};

}  // namespace

std::vector<uint8_t> expandZeroRuns(const uint8_t* data, size_t size, size_t limit) {
    std::vector<Run> runs;
    size_t pos = 0;
    if (size > 0) {
        const size_t count = std::min<size_t>(data[0], kMaxRuns);
        pos = 1;
        for (size_t i = 0; i < count && pos + 8 <= size; ++i, pos += 8) {
            runs.push_back({readLe32(data + pos), readLe32(data + pos + 4)});
        }
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.offset < b.offset; });
    std::vector<uint8_t> out;
    for (const Run& run : runs) {
        // Body bytes up to the run's place, then its zeros.
        const size_t wanted = std::min<size_t>(run.offset, limit);
        if (wanted > out.size()) {
            const size_t take = std::min(wanted - out.size(), size - pos);
            out.insert(out.end(), data + pos, data + pos + take);
            pos += take;
        }
        const size_t zeros = std::min<size_t>(run.length, limit - out.size());
        out.insert(out.end(), zeros, 0);
    }
    const size_t take = std::min(size - pos, limit - out.size());
    out.insert(out.end(), data + pos, data + pos + take);
    return out;
}

std::vector<uint8_t> compactZeroRuns(const std::vector<uint8_t>& bytes, size_t minRun) {
    std::vector<Run> runs;
    for (size_t i = 0; i < bytes.size();) {
        if (bytes[i] != 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < bytes.size() && bytes[end] == 0) ++end;
        if (end - i >= minRun) runs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(end - i)});
        i = end;
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.length > b.length; });
    if (runs.size() > kMaxRuns) runs.resize(kMaxRuns);
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.offset < b.offset; });

    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(runs.size()));
    for (const Run& run : runs) {
        uint8_t field[8];
        writeLe32(field, run.offset);
        writeLe32(field + 4, run.length);
        out.insert(out.end(), field, field + 8);
    }
    size_t from = 0;
    for (const Run& run : runs) {
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(run.offset));
        from = size_t{run.offset} + run.length;
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    return out;
}

void appendProviderString(std::vector<uint8_t>& out, std::string_view text) {
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        if (c == '\\') out.push_back('\\');
    }
    out.push_back('\\');
    out.push_back('\n');
}

std::vector<uint8_t> tinyExecutable() {
    // Polls I_STAT for the vertical blank and acknowledges it, for ever.
    const uint32_t code[] = {
        0x3C081F80,  // lui   t0, 0x1F80
        0x8D091070,  // lw    t1, 0x1070(t0)   I_STAT
        0x31290001,  // andi  t1, t1, 1
        0x1120FFFD,  // beq   t1, zero, -3
        0x00000000,  // nop
        0xAD001070,  // sw    zero, 0x1070(t0) acknowledge everything
        0x1000FFFA,  // b     back to the lw
        0x00000000,  // nop
    };
    std::vector<uint8_t> exe(2048 + sizeof code, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    writeLe32(exe.data() + 0x10, 0x80010000);  // pc0
    writeLe32(exe.data() + 0x18, 0x80010000);  // text address
    writeLe32(exe.data() + 0x1C, 2048);        // text size: one whole block
    writeLe32(exe.data() + 0x30, 0x801FFF00);  // stack base
    exe.resize(2048 + 2048, 0);
    std::memcpy(exe.data() + 2048, code, sizeof code);
    return exe;
}

Engine& bootTinyMachine(std::vector<uint8_t>& before) {
    static const std::vector<uint8_t> exe = tinyExecutable();
    Engine& engine = Engine::instance();
    engine.init(EngineConfig{});
    if (!engine.bootExecutable(exe.data(), exe.size())) std::abort();
    before.clear();
    engine.saveState(before);
    return engine;
}

}  // namespace zevrik::fuzz

// Every target starts with the log off (the seed maker never calls this).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zevrik::fuzz::quietLog();
    return 0;
}
