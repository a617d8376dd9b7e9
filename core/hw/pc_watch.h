#pragma once
// A set of instruction addresses for a step hook, one bit per word of a 2 MiB
// window: a pc belongs to the set when the word at (pc & kWindowMask) is
// marked, so one mark covers its address in every segment and RAM mirror.
// A hook that asks to be called at a marked pc may thus be called at an alias
// too; it compares the pc itself.

#include <cstdint>
#include <vector>

namespace zevrik {

class PcWatch {
public:
    static constexpr uint32_t kWindowMask = 0x1FFFFC;
    static constexpr uint32_t kWordBits = 64;
    static constexpr uint32_t kWords = (kWindowMask >> 2) / kWordBits + 1;

    PcWatch() : bits(kWords, 0) {}

    bool marks(uint32_t pc) const { return marks(bits.data(), pc); }
    // The same test on the set's words (see words), for a loop that keeps
    // them at hand while nothing can change the set.
    static bool marks(const uint64_t* words, uint32_t pc) {
        return (words[(pc & kWindowMask) >> 8] >> ((pc >> 2) & (kWordBits - 1))) & 1;
    }
    const uint64_t* words() const { return bits.data(); }
    void mark(uint32_t pc) { bits[(pc & kWindowMask) >> 8] |= uint64_t{1} << ((pc >> 2) & (kWordBits - 1)); }
    // Every word from first to last, both included (a range longer than the
    // window marks all of it).
    void markRange(uint32_t first, uint32_t last) {
        if (last - first >= kWindowMask) {
            markAll();
            return;
        }
        for (uint32_t pc = first & ~3u;; pc += 4) {
            mark(pc);
            if (pc >= (last & ~3u)) break;
        }
    }
    void markAll() { bits.assign(kWords, ~uint64_t{0}); }
    void clear() { bits.assign(kWords, 0); }

private:
    std::vector<uint64_t> bits;
};

}  // namespace zevrik
