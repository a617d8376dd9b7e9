#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/engine/engine.h"
#include "core/hw/gpu.h"
#include "core/hw/gpu_draw_listener.h"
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

namespace {

// A PS-X EXE whose code, loaded at 0x80010000, starts there.
std::vector<uint8_t> executableOf(const std::vector<uint32_t>& code) {
    std::vector<uint8_t> exe(2048 + 2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    writeLe32(exe.data() + 0x10, 0x80010000);  // pc0
    writeLe32(exe.data() + 0x18, 0x80010000);  // text address
    writeLe32(exe.data() + 0x1C, 2048);        // text size: one whole block
    writeLe32(exe.data() + 0x30, 0x801FFF00);  // stack base
    for (size_t i = 0; i < code.size() && i < 512; ++i) writeLe32(exe.data() + 2048 + 4 * i, code[i]);
    return exe;
}

}  // namespace

std::vector<uint8_t> tinyExecutable() {
    // Polls I_STAT for the vertical blank and acknowledges it, for ever.
    return executableOf({
        0x3C081F80,  // lui   t0, 0x1F80
        0x8D091070,  // lw    t1, 0x1070(t0)   I_STAT
        0x31290001,  // andi  t1, t1, 1
        0x1120FFFD,  // beq   t1, zero, -3
        0x00000000,  // nop
        0xAD001070,  // sw    zero, 0x1070(t0) acknowledge everything
        0x1000FFFA,  // b     back to the lw
        0x00000000,  // nop
    });
}

std::vector<uint8_t> vramCopyLoopExecutable() {
    return executableOf({
        0x3C081F80,  // lui   t0, 0x1F80
        0x3C098000,  // lui   t1, 0x8000       GP0(80h): copy
        0x240A0000,  // li    t2, 0            from 0, 0
        0x240B0001,  // li    t3, 1            to 1, 0
        0x3C0C0200,  // lui   t4, 0x0200       1024 x 512 (width 0 is 1024)
        0xAD091810,  // sw    t1, 0x1810(t0)
        0xAD0A1810,  // sw    t2, 0x1810(t0)
        0xAD0B1810,  // sw    t3, 0x1810(t0)
        0xAD0C1810,  // sw    t4, 0x1810(t0)
        0x1000FFFB,  // b     back to the first sw
        0x00000000,  // nop
    });
}

std::vector<uint8_t> dmaFloodExecutable() {
    return executableOf({
        0x3C081F80,  // lui   t0, 0x1F80
        0x2409FFFF,  // li    t1, -1
        0xAD0910F0,  // sw    t1, 0x10F0(t0)   DPCR: every channel on
        0xAD0010C0,  // sw    zero, 0x10C0(t0) SPU MADR 0
        0x3C09FFFF,  // lui   t1, 0xFFFF       BCR: 65535 blocks of 65536 words
        0xAD0910C4,  // sw    t1, 0x10C4(t0)
        0x3C090100,  // lui   t1, 0x0100
        0x35290201,  // ori   t1, t1, 0x0201   CHCR: block mode, RAM to SPU, start
        0xAD0910C8,  // sw    t1, 0x10C8(t0)
        0x1000FFFF,  // b     here
        0x00000000,  // nop
    });
}

namespace {

// Work units a run may spend: one per GPU packet and per pixel a packet may
// touch, and 16 per word a DMA channel moves (moving a word through the
// controller costs about as much as 16 pixels of a VRAM copy). The budget
// lets a run copy all of VRAM 128 times or move 4 Mi words, a second or two
// in a sanitizer build; a program that runs as intended spends far less.
constexpr uint64_t kWorkBudget = uint64_t{1} << 26;
constexpr uint64_t kDmaWordCost = 16;

struct OverBudget {};

class WorkMeter final : public GpuDrawListener {
public:
    void start() { left_ = kWorkBudget; }
    void spend(uint64_t units) {
        if (units > left_) throw OverBudget{};
        left_ -= units;
    }

    void onPacket(Gpu& gpu, const uint32_t* words, uint64_t count) override { spend(1 + pixelsOf(gpu, words, count)); }
    void onVramWrite(Gpu&, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void onLine(Gpu&, int32_t x0, int32_t y0, uint32_t, int32_t x1, int32_t y1, uint32_t, bool, bool) override {
        const int64_t dx = std::abs(int64_t{x1} - x0), dy = std::abs(int64_t{y1} - y0);
        spend(1 + static_cast<uint64_t>(std::max(dx, dy)));
    }
    void onWidescreenVertices(const int32_t*, int32_t) override {}

private:
    // The most pixels a packet can read or write: its rectangle for fills,
    // copies and uploads, the drawing area for polygons and rectangles. Line
    // segments are counted one by one in onLine.
    static uint64_t pixelsOf(const Gpu& gpu, const uint32_t* words, uint64_t count) {
        const uint32_t command = words[0] >> 24;
        auto transferPixels = [](uint32_t size) {
            return uint64_t{Gpu::transferWidth(size)} * Gpu::transferHeight(size);
        };
        // A fill's width is rounded up to a multiple of 16.
        if (command == 0x02 && count >= 3) return uint64_t{((words[2] & 0x3FF) + 15) & ~15u} * ((words[2] >> 16) & 0x1FF);
        if (command >= 0x80 && command <= 0x9F && count >= 4) return transferPixels(words[3]);
        if (command >= 0xA0 && command <= 0xBF && count >= 3) return transferPixels(words[2]);
        const bool polygon = command >= 0x20 && command <= 0x3F, rectangle = command >= 0x60 && command <= 0x7F;
        if (!polygon && !rectangle) return 0;
        const int64_t width = int64_t{gpu.drawX2} - gpu.drawX1 + 1, height = int64_t{gpu.drawY2} - gpu.drawY1 + 1;
        return width > 0 && height > 0 ? static_cast<uint64_t>(width * height) : 0;
    }

    uint64_t left_ = 0;
};

}  // namespace

bool runFramesWithinBudget(Engine& engine, int frames) {
    static WorkMeter meter;
    meter.start();
    GpuDrawListener* const listener = engine.gpu.listener;
    engine.gpu.listener = &meter;
    // Every channel's device ports, counting each word. An empty port stands
    // as the controller treats one: nothing is sent, all ones are read.
    std::array<DmaPorts, DmaController::kChannelCount> original;
    for (unsigned n = 0; n < DmaController::kChannelCount; ++n) {
        const DmaChannel& channel = engine.dma->channel(n);
        original[n] = {channel.fromDevice, channel.toDevice, channel.ready};
        engine.dma->connect(n, {[from = channel.fromDevice] {
                                    meter.spend(kDmaWordCost);
                                    return from ? from() : 0xFFFFFFFFu;
                                },
                                [to = channel.toDevice](uint32_t word) {
                                    meter.spend(kDmaWordCost);
                                    if (to) to(word);
                                },
                                channel.ready});
    }
    bool withinBudget = true;
    try {
        for (int frame = 0; frame < frames && engine.state == EngineState::Running; ++frame) engine.runFrame();
    } catch (const OverBudget&) {
        withinBudget = false;
    }
    for (unsigned n = 0; n < DmaController::kChannelCount; ++n) engine.dma->connect(n, std::move(original[n]));
    engine.gpu.listener = listener;
    return withinBudget;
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
