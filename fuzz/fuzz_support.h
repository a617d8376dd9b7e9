#pragma once
// Shared pieces of the libFuzzer targets (one target per reader of outside
// input, fuzz/<reader>.cpp) and of the seed maker (make_seeds.cpp).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zevrik {
class Engine;
}

namespace zevrik::fuzz {

// Turns the core's log off for the whole run: the readers log every refusal.
void quietLog();

// A folder of this process's own for the files a reader must open by path,
// made on first use (under /dev/shm when it exists, else the temp folder) and
// removed at exit.
const std::filesystem::path& scratchFolder();

void writeBytes(const std::filesystem::path& path, const uint8_t* data, size_t size);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void writeText(const std::filesystem::path& path, std::string_view text);

// Large inputs (states, card and disc images) are mostly long runs of zero
// bytes. Seeds carry them compacted, so the fuzzer mutates only the rest:
//   count:u8, then min(count, kMaxRuns) x (offset:u32le, length:u32le), then the body.
// Expanding inserts `length` zero bytes where the output reaches `offset`
// (runs in offset order); the output never grows past `limit`.
inline constexpr size_t kMaxRuns = 8;
std::vector<uint8_t> expandZeroRuns(const uint8_t* data, size_t size, size_t limit);
// The inverse for a seed: the (at most kMaxRuns) longest runs of at least
// `minRun` zero bytes are taken out.
std::vector<uint8_t> compactZeroRuns(const std::vector<uint8_t>& bytes, size_t minRun = 1024);

// The text as FuzzedDataProvider::ConsumeRandomLengthString reads it back:
// every backslash doubled, closed by a backslash and another byte.
void appendProviderString(std::vector<uint8_t>& out, std::string_view text);

// A PS-X EXE of a few instructions at 0x80010000: it waits for the vertical
// blank in a loop, so a machine booted from it runs any number of frames.
std::vector<uint8_t> tinyExecutable();
// Two that ask for more than any run's work budget (runFramesWithinBudget):
// one copies all of VRAM again and again, one starts a DMA of 65535 x 65536
// words from RAM to the SPU.
std::vector<uint8_t> vramCopyLoopExecutable();
std::vector<uint8_t> dmaFloodExecutable();

// Runs up to `frames` frames within a budget of work. A guest program, or the
// RAM of a fuzzed state, may ask the machine for any amount of work in one
// frame, even in one instruction: a DMA start can move 4 Gi words, and every
// four words written to GP0 can copy all of VRAM. That is how the machine
// works, not a fault, but a fuzz run must spend its time on many inputs. The
// words every DMA channel moves and the pixels every GPU packet may touch are
// counted; a run that spends the budget is stopped where it stands, and false
// is returned. The machine is then left in the middle of an instruction and
// must be reset before it is used again.
bool runFramesWithinBudget(Engine& engine, int frames);

// The Engine booted afresh from tinyExecutable(), with its state saved in
// `before`: a reset leaves a few CPU fields that only the next step
// overwrites, so the booted machine's state depends on what ran before it.
Engine& bootTinyMachine(std::vector<uint8_t>& before);

}  // namespace zevrik::fuzz
