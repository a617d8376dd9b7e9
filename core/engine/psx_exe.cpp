/*
 * Loads a PS-X EXE into guest RAM and points the CPU at it. loadPsxExe first runs
 * parsePsxExeHeader, which copies the 2048-byte header and rejects a short buffer or a wrong
 * magic. It then fills PsxExeInfo from the header fields. Next it copies the payload and zeroes
 * the fill range, each only when fits() finds the masked range inside `ram`. Finally it sets pc,
 * nextPc and the gp, sp and fp registers. A range that does not fit is logged and skipped, and the
 * load still returns true.
 */
#include "core/engine/psx_exe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/hw/cpu.h"
#include "core/util/hex.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "EXE";
constexpr char kMagic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
// Keeps an address's offset within 2 MiB of RAM, so any segment's mirror lands on the same byte;
// for example, 0x80010000 becomes 0x10000.
constexpr uint32_t kRamOffsetMask = 0x1FFFFF;
constexpr uint32_t kRegGp = 28, kRegSp = 29, kRegFp = 30;

// Whether [offset, offset + length) lies inside a memory of `size` bytes,
// computed without wrap-around.
bool fits(uint64_t offset, uint64_t length, uint64_t size) {
    // Testing offset first keeps size - offset from wrapping; for example, offset 0x1FF000, length
    // 0x2000 and size 0x200000 leave 0x1000 < 0x2000, so the range is refused.
    return offset <= size && length <= size - offset;
}

}  // namespace

bool parsePsxExeHeader(const uint8_t* data, size_t size, PsxExeHeader& out) {
    if (!data || size < PsxExeHeader::kSize) {
        logError(kChannel, "Buffer too small to contain a PS-X EXE header.");
        return false;
    }
    std::memcpy(out.bytes, data, PsxExeHeader::kSize);
    if (std::memcmp(out.bytes, kMagic, sizeof kMagic) != 0) {
        logError(kChannel, "Invalid PS-X EXE magic identifier.");
        return false;
    }
    return true;
}

bool loadPsxExe(const uint8_t* data, size_t size, CpuContext& cpu, std::vector<uint8_t>& ram, PsxExeInfo& info) {
    PsxExeHeader header;
    if (!parsePsxExeHeader(data, size, header)) return false;

    // These fields are filled before any range check, so the caller sees the header's values even
    // when the payload is skipped.
    info.loaded = 1;
    info.entryPc = header.pc0();
    info.loadAddress = header.textAddress();
    info.loadSize = header.textSize();
    info.gp = header.gp0();
    info.stackTop = header.stackBase() + header.stackSize();
    logInfo(kChannel, "Parsed PS-X EXE: PC=0x" + hex8(info.entryPc) + " LoadAddr=0x" + hex8(info.loadAddress) +
                          " Size=" + std::to_string(info.loadSize) + " bytes");

    // The parse step has already ensured size >= kSize, so this cannot underflow; a 3048-byte file
    // with textSize 4096 copies only 1000 bytes.
    const uint64_t length = std::min<uint64_t>(size - PsxExeHeader::kSize, info.loadSize);
    const uint32_t offset = info.loadAddress & kRamOffsetMask;
    if (!fits(offset, length, ram.size())) {
        logWarn(kChannel, "Payload exceeds physical RAM buffer size.");
    } else {
        if (length) std::memcpy(ram.data() + offset, data + PsxExeHeader::kSize, static_cast<size_t>(length));
        logInfo(kChannel, "Loaded " + std::to_string(length) + " bytes into RAM at offset 0x" + hex8(offset));
    }

    const uint32_t fillSize = header.fillSize();
    if (fillSize != 0) {
        const uint32_t fillOffset = header.fillAddress() & kRamOffsetMask;
        if (!fits(fillOffset, fillSize, ram.size()))
            logWarn(kChannel, "Memfill range exceeds physical RAM buffer size.");
        else
            std::memset(ram.data() + fillOffset, 0, fillSize);
    }

    cpu.pc = info.entryPc;
    // With isBranch false, no delay slot is pending at the entry point.
    cpu.nextPc = info.entryPc + 4;
    cpu.isBranch = false;
    // A zero gp or stack top leaves those registers as they were.
    if (info.gp != 0) cpu.regs[kRegGp] = info.gp;
    if (info.stackTop != 0) cpu.regs[kRegSp] = cpu.regs[kRegFp] = info.stackTop;
    return true;
}

}  // namespace zevrik
