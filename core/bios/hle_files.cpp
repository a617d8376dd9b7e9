// File and memory-card services: "cdrom:" files served from a copy read
// whole at open, "buXY:" files in 128-byte frames of the card image, the TTY
// descriptors 0 and 1, the directory search and the raw card functions.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "core/bios/hle_bios.h"
#include "core/bios/kernel_layout.h"
#include "core/disc/disc_image.h"
#include "core/hw/cpu.h"
#include "core/hw/memory_card.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

namespace {

// Caps only the text that is logged; fileWrite still returns the full count from a2.
constexpr size_t kTtyWriteLimit = 1024;
constexpr size_t kPathLimit = 128;
constexpr size_t kPatternLimit = 64;
// The directory entry the search functions fill in guest RAM.
constexpr uint32_t kDirEntrySize = 40;
// Bytes all open disc files may hold together; an open beyond it fails.
constexpr uint64_t kDiscFileBudget = 512ull << 20;

constexpr size_t kFrameSize = MemoryCard::kFrameSize;
constexpr uint32_t kCardBlockSize = MemoryCard::kBlockSize;
constexpr uint32_t kCardFileBlocks = MemoryCard::kFileBlocks;
constexpr size_t kCardNameLimit = MemoryCard::kDirNameLength;

// Bit 9 asks for creation, with the block count to create taken from bits 16 and up; bit 15 makes
// later reads and writes asynchronous.
constexpr uint32_t kOpenCreate = 0x200;
constexpr uint32_t kOpenAsync = 0x8000;

// Memory-card events.
constexpr uint32_t kCardHwClass = 0xF0000011;
// Events raised by card operations: class 0xF0000011 from the hardware side and class 0xF4000001
// from the BIOS side, each with an end-of-IO or timeout spec.
constexpr uint32_t kCardBiosClass = 0xF4000001;
constexpr uint32_t kSpecEndOfIo = 0x0004;
constexpr uint32_t kSpecTimeout = 0x0100;

// Bytes from RAM at `offset` up to the first NUL, at most `limit`, never past RAM.
std::string readGuestString(const uint8_t* ram, size_t ramSize, size_t offset, size_t limit) {
    // A null RAM pointer or an offset at or past the end gives an empty string. Bounding strnlen
    // by the bytes left keeps unterminated text inside RAM.
    if (ram == nullptr || offset >= ramSize) return {};
    const char* start = reinterpret_cast<const char*>(ram + offset);
    return std::string(start, strnlen(start, std::min(limit, ramSize - offset)));
}

// The directory frame that describes `block`.
const uint8_t* directoryFrame(const MemoryCard& card, uint32_t block) { return card.frameData(block); }

// memcpy allows an unaligned offset; the word is read in host byte order.
uint32_t frameWord(const uint8_t* frame, size_t at) {
    uint32_t v;
    std::memcpy(&v, frame + at, 4);
    return v;
}

// The name field need not end in NUL, so its length is bounded by kCardNameLimit.
std::string cardEntryName(const uint8_t* frame) {
    const char* name = reinterpret_cast<const char*>(frame + MemoryCard::kDirName);
    return std::string(name, strnlen(name, kCardNameLimit));
}

// '?' matches any one character, and '*' accepts whatever follows, ignoring the rest of the
// pattern. So "AB*" matches "AB" and "ABCD", "A*X" matches "AB", and "A?C" matches "ABC" but not
// "ABCD". An empty pattern matches nothing.
bool nameMatches(const std::string& name, const std::string& pattern) {
    if (pattern.empty()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*') return true;
        if (i >= name.size()) return false;
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return name.size() == pattern.size();
}

}  // namespace

// A "buXY:" path goes to openCardFile first; if that declines because of a bad port or an empty
// slot, the path falls through to the disc. Disc files are read whole into memory. Disc and card
// files take fds from the same nextFd counter.
void HleBios::fileOpen(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t address = cpu.regs[kA0];
    const std::string path =
        address != 0 ? readGuestString(call.ram, call.ramSize, address & kPhysicalMask, kPathLimit) : std::string();

    // path.size() > 4 guarantees that path[4] exists.
    if (path.size() > 4 && path.compare(0, 2, "bu") == 0 && path[4] == ':' &&
        openCardFile(call, path, cpu.regs[kA1]))
        return;

    if (disc != nullptr && !path.empty()) {
        std::string name = path;
        // Strips one "cdrom:" or "cdrom\" prefix and then leading separators, so "cdrom:\GAME.EXE"
        // becomes "GAME.EXE".
        if (name.size() > 5 && name.compare(0, 6, "cdrom:") == 0) name.erase(0, 6);
        if (name.size() > 5 && name.compare(0, 6, "cdrom\\") == 0) name.erase(0, 6);
        const size_t start = name.find_first_not_of("/\\");
        name.erase(0, start == std::string::npos ? name.size() : start);
        uint64_t held = 0;
        // held is the total size of every open disc file. The new file is read first and then
        // rejected if the total would pass the budget.
        for (const auto& [fd, file] : discFiles) held += file.data.size();
        DiscFile file;
        if (disc->readFile(name, file.data) && held + file.data.size() <= kDiscFileBudget) {
            // nextFd only grows, so an fd is not handed out twice.
            const int32_t fd = nextFd++;
            discFiles[fd] = std::move(file);
            logInfo("BIOS", "open('" + path + "') -> fd=" + std::to_string(fd));
            cpu.setReg(kV0, static_cast<uint32_t>(fd));
            return;
        }
    }
    logInfo("BIOS", "open('" + path + "') failed -> -1");
    cpu.setReg(kV0, 0xFFFFFFFF);
}

// Returns false only when the port character is not '0' or '1', the unit is not '0', or the slot
// is empty, which lets fileOpen try the disc. Otherwise it returns true and sets v0 to an fd or
// -1. For "bu10:NAME", slot 1 is used and the name is cut to kCardNameLimit.
bool HleBios::openCardFile(Call& call, const std::string& path, uint32_t mode) {
    const char port = path[2];
    if ((port != '0' && port != '1') || path[3] != '0' || cards[port - '0'] == nullptr) return false;
    MemoryCard& card = *cards[port - '0'];
    const std::string name = path.substr(5, kCardNameLimit);

    uint32_t found = 0;  // block of the file's first frame
    if (!name.empty()) {
        // Only a directory entry in the first-block state whose name equals the requested one
        // counts as the file.
        for (uint32_t b = 1; b <= kCardFileBlocks && found == 0; ++b) {
            const uint8_t* frame = directoryFrame(card, b);
            if (frame && frame[MemoryCard::kDirState] == MemoryCard::kStateFirst && cardEntryName(frame) == name) found = b;
        }
    }

    std::vector<uint32_t> blocks;
    // The block count is mode >> 16 with a minimum of 1, so mode 0x00030200 asks for 3 blocks.
    // Creation needs a nonempty name, no existing file of that name and enough free blocks.
    // Otherwise blocks stays empty and the open returns -1, even if the file exists.
    if (mode & kOpenCreate) {
        const uint32_t wanted = std::max<uint32_t>(mode >> 16, 1);
        std::vector<uint32_t> free;
        for (uint32_t b = 1; b <= kCardFileBlocks && free.size() < wanted; ++b) {
            const uint8_t* frame = directoryFrame(card, b);
            if (frame && (frame[MemoryCard::kDirState] & MemoryCard::kStateFreeMask) == MemoryCard::kStateFree)
                free.push_back(b);
        }
        if (!name.empty() && found == 0 && free.size() == wanted) {
            for (uint32_t j = 0; j < wanted; ++j) {
                std::array<uint8_t, kFrameSize> frame{};
                const bool last = j + 1 == wanted;
                // A one-block file gets only kStateFirst, because j == 0 is tested before last;
                // only the first frame carries the size and the name.
                frame[MemoryCard::kDirState] = j == 0 ? MemoryCard::kStateFirst
                                               : last ? MemoryCard::kStateLast
                                                      : MemoryCard::kStateMiddle;
                if (j == 0) {
                    const uint32_t size = wanted * kCardBlockSize;
                    std::memcpy(frame.data() + MemoryCard::kDirFileSize, &size, 4);
                    std::memcpy(frame.data() + MemoryCard::kDirName, name.data(), name.size());
                }
                // Links are stored as block minus 1, and the read path adds 1 back. With free
                // blocks {2, 5}, block 2's frame links 4 and block 5's frame gets kNoNextBlock.
                const uint16_t next = last ? MemoryCard::kNoNextBlock : static_cast<uint16_t>(free[j + 1] - 1);
                std::memcpy(frame.data() + MemoryCard::kDirNextBlock, &next, 2);
                MemoryCard::sealFrame(frame);
                card.writeFrame(free[j], frame);
            }
            blocks = std::move(free);
        }
    } else if (found != 0) {
        // The chain is followed from the first block with the link read little-endian, collecting
        // at most kCardFileBlocks entries. It stops at kNoNextBlock or at a link that points past
        // the last file block.
        for (uint32_t b = found; blocks.size() < kCardFileBlocks;) {
            blocks.push_back(b);
            const uint8_t* frame = directoryFrame(card, b);
            if (!frame) break;
            const uint16_t next = static_cast<uint16_t>(frame[MemoryCard::kDirNextBlock] |
                                                        frame[MemoryCard::kDirNextBlock + 1] << 8);
            if (next == MemoryCard::kNoNextBlock || next + 1u > kCardFileBlocks) break;
            b = next + 1u;
        }
    }

    int32_t fd = -1;
    if (!blocks.empty()) {
        fd = nextFd++;
        cardFiles[fd] = CardFile{&card, std::move(blocks), 0, static_cast<uint8_t>((mode & kOpenAsync) ? 1 : 0)};
    }
    logInfo("BIOS", "open('" + path + "', " + hexString(mode) + "h) -> " + std::to_string(fd));
    call.cpu.setReg(kV0, static_cast<uint32_t>(fd));
    return true;
}

// Origin 0 is the start, 1 the current position and 2 the end; any other origin returns -1. a1 is
// sign-extended. A card position must land between 0 and the file size. A disc position may pass
// the end, after which reads return 0 bytes. v0 is the new position cut to 32 bits.
void HleBios::fileSeek(Call& call) {
    CpuContext& cpu = call.cpu;
    const int32_t fd = static_cast<int32_t>(cpu.regs[kA0]);
    const int64_t offset = static_cast<int32_t>(cpu.regs[kA1]);
    const uint32_t origin = cpu.regs[kA2];
    cpu.setReg(kV0, 0xFFFFFFFF);
    if (origin > 2) return;

    if (auto it = cardFiles.find(fd); it != cardFiles.end()) {
        CardFile& file = it->second;
        const int64_t size = static_cast<int64_t>(file.blocks.size()) * kCardBlockSize;
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t{file.position} : size;
        const int64_t target = base + offset;
        if (target < 0 || target > size) return;
        file.position = static_cast<uint32_t>(target);
        cpu.setReg(kV0, file.position);
        return;
    }
    if (auto it = discFiles.find(fd); it != discFiles.end()) {
        DiscFile& file = it->second;
        const int64_t base = origin == 0   ? 0
                             : origin == 1 ? static_cast<int64_t>(std::min<uint64_t>(file.position, INT64_MAX / 2))
                                           : static_cast<int64_t>(file.data.size());
        const int64_t target = base + offset;
        if (target < 0) return;
        file.position = static_cast<uint64_t>(target);
        cpu.setReg(kV0, static_cast<uint32_t>(file.position));
    }
}

// Returns false when a0 is not a card fd, so the caller can try other file kinds; otherwise it
// handles the call and returns true. The card frame is the block's frame base plus the frame
// within the block. At position kCardBlockSize + 2 * kFrameSize, that is frame 2 of blocks[1].
bool HleBios::cardFileIo(Call& call, bool write) {
    CpuContext& cpu = call.cpu;
    auto it = cardFiles.find(static_cast<int32_t>(cpu.regs[kA0]));
    if (it == cardFiles.end()) return false;
    CardFile& file = it->second;
    const size_t buffer = cpu.regs[kA1] & kRamWordMask;
    const uint32_t count = cpu.regs[kA2];
    const uint64_t size = uint64_t{file.blocks.size()} * kCardBlockSize;
    // Count and position must both be whole frames. The transfer must fit inside the file and
    // inside RAM, or v0 is -1 and nothing moves.
    if (file.card == nullptr || call.ram == nullptr || count % kFrameSize != 0 || file.position % kFrameSize != 0 ||
        file.position > size || count > size - file.position || buffer + count > call.ramSize) {
        cpu.setReg(kV0, 0xFFFFFFFF);
        return true;
    }
    for (uint32_t done = 0; done < count; done += kFrameSize) {
        const uint32_t frame = file.blocks[file.position / kCardBlockSize] * MemoryCard::kFramesPerBlock +
                               static_cast<uint32_t>(file.position % kCardBlockSize / kFrameSize);
        const std::span<uint8_t, kFrameSize> ramFrame(call.ram + buffer + done, kFrameSize);
        if (write) {
            file.card->writeFrame(frame, ramFrame);
        } else {
            file.card->readFrame(frame, ramFrame);
        }
        file.position += kFrameSize;
    }
    // In async mode both end-of-IO events are delivered at once and v0 is 0; in sync mode v0 is
    // the byte count.
    if (file.async) {
        deliverEvent(call, kCardHwClass, kSpecEndOfIo);
        deliverEvent(call, kCardBiosClass, kSpecEndOfIo);
        cpu.setReg(kV0, 0);
    } else {
        cpu.setReg(kV0, count);
    }
    return true;
}

// Only disc fds are served here. It copies the smallest of a2, the bytes left in the file and the
// room left in RAM. A position past the end or a destination at the very end of RAM gives 0 bytes,
// and the position advances by exactly the bytes copied.
void HleBios::fileRead(Call& call) {
    CpuContext& cpu = call.cpu;
    const int32_t fd = static_cast<int32_t>(cpu.regs[kA0]);
    auto it = discFiles.find(fd);
    if (it == discFiles.end()) {
        cpu.setReg(kV0, 0xFFFFFFFF);
        return;
    }
    DiscFile& file = it->second;
    const size_t dst = cpu.regs[kA1] & kPhysicalMask;
    size_t n = 0;
    if (call.ram != nullptr && dst <= call.ramSize) {
        const uint64_t left = file.position < file.data.size() ? file.data.size() - file.position : 0;
        n = static_cast<size_t>(std::min<uint64_t>({cpu.regs[kA2], left, call.ramSize - dst}));
        if (n != 0) std::memcpy(call.ram + dst, file.data.data() + file.position, n);
        file.position += n;
    }
    cpu.setReg(kV0, static_cast<uint32_t>(n));
    Logger::instance().log(Logger::kDebug, "BIOS", "read fd=" + std::to_string(fd) + ", bytes=" + std::to_string(n));
}

// fd is taken as unsigned, so negative fds also fail; only fds 0 and 1 reach the log. v0 is the
// full count even when the logged text was cut.
void HleBios::fileWrite(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t fd = cpu.regs[kA0], count = cpu.regs[kA2];
    if (fd > 1) {
        logWarn("BIOS", "write to fd " + std::to_string(fd) + " unsupported -> -1");
        cpu.setReg(kV0, 0xFFFFFFFF);
        return;
    }
    std::string text;
    const size_t offset = cpu.regs[kA1] & kPhysicalMask;
    if (call.ram != nullptr && offset < call.ramSize) {
        const size_t n = std::min<size_t>({count, kTtyWriteLimit, call.ramSize - offset});
        text.assign(reinterpret_cast<const char*>(call.ram + offset), n);
    }
    logInfo("BIOS_TTY", text);
    cpu.setReg(kV0, count);
}

// The fd is removed from both maps, and an unknown fd is simply ignored; v0 is always 0.
void HleBios::fileClose(Call& call) {
    const int32_t fd = static_cast<int32_t>(call.cpu.regs[kA0]);
    discFiles.erase(fd);
    cardFiles.erase(fd);
    call.cpu.setReg(kV0, 0);
    Logger::instance().log(Logger::kDebug, "BIOS", "FileClose intercepted for fd=" + std::to_string(fd));
}

// The first search parses "buXY:pattern", restarts the scan at block 1 and fills the entry at a1.
// Later searches fill the entry at a0 and resume at dirIndex. A match writes the name at 0, the
// attribute at 20, the size at 24 and the first block at 32, and returns the entry address. When
// nothing is left, v0 is 0.
void HleBios::findFile(Call& call, bool first) {
    CpuContext& cpu = call.cpu;
    uint32_t entry = cpu.regs[kA0];
    if (first) {
        const std::string text = readGuestString(call.ram, call.ramSize, cpu.regs[kA0] & kRamWordMask, kPatternLimit);
        dirCard = nullptr;
        dirPattern.clear();
        dirIndex = 1;
        // Only unit 0 on port 0 or 1 selects a card; anything else leaves dirCard null, so every
        // search returns 0.
        if (text.size() >= 5 && text.compare(0, 2, "bu") == 0 && text[4] == ':' && text[3] == '0')
            dirCard = text[2] == '0' ? cards[0] : text[2] == '1' ? cards[1] : nullptr;
        if (text.size() >= 6) dirPattern = text.substr(5);
        // Any path starting with "bu" raises the hardware event: end of IO when a card is present,
        // timeout when none is.
        if (text.compare(0, 2, "bu") == 0)
            deliverEvent(call, kCardHwClass, dirCard != nullptr ? kSpecEndOfIo : kSpecTimeout);
        entry = cpu.regs[kA1];
    }
    cpu.setReg(kV0, 0);
    if (dirCard == nullptr || call.ram == nullptr) return;
    const size_t at = entry & kRamWordMask;
    if (at + kDirEntrySize > call.ramSize) return;
    while (dirIndex <= kCardFileBlocks) {
        const uint8_t* frame = directoryFrame(*dirCard, dirIndex);
        // dirIndex advances before the checks, so the next search resumes after this block whether
        // or not it matched.
        ++dirIndex;
        if (!frame || frame[MemoryCard::kDirState] != MemoryCard::kStateFirst) continue;
        const std::string name = cardEntryName(frame);
        if (name.empty() || !nameMatches(name, dirPattern)) continue;
        uint8_t* out = call.ram + at;
        std::memset(out, 0, kDirEntrySize);
        std::memcpy(out, name.data(), name.size());
        const uint32_t attribute = MemoryCard::kStateFirst, size = frameWord(frame, MemoryCard::kDirFileSize),
                       block = dirIndex - 1;
        std::memcpy(out + 20, &attribute, 4);
        std::memcpy(out + 24, &size, 4);
        std::memcpy(out + 32, &block, 4);
        cpu.setReg(kV0, entry);
        return;
    }
}

// The port in a0 is 0x00 for slot 0 or 0x10 for slot 1, and any set low nibble is rejected. A
// present card raises both end-of-IO events, anything else raises a BIOS timeout; v0 is 1 in every
// case.
void HleBios::cardInfo(Call& call) {
    const uint32_t port = call.cpu.regs[kA0];
    if ((port & 0xF) == 0 && port < 0x20 && cards[port >> 4] != nullptr) {
        deliverEvent(call, kCardHwClass, kSpecEndOfIo);
        deliverEvent(call, kCardBiosClass, kSpecEndOfIo);
    } else {
        deliverEvent(call, kCardBiosClass, kSpecTimeout);
    }
    call.cpu.setReg(kV0, 1);
}

// A bad port raises a hardware timeout and returns 1. A bad frame number or buffer returns 0 with
// no event. A completed transfer raises the hardware end-of-IO event only and returns 1.
void HleBios::cardFrameIo(Call& call, bool write) {
    CpuContext& cpu = call.cpu;
    const uint32_t port = cpu.regs[kA0], frame = cpu.regs[kA1];
    const size_t buffer = cpu.regs[kA2] & kRamWordMask;
    if ((port & 0xF) != 0 || port >= 0x20 || cards[port >> 4] == nullptr) {
        deliverEvent(call, kCardHwClass, kSpecTimeout);
        cpu.setReg(kV0, 1);
        return;
    }
    MemoryCard& card = *cards[port >> 4];
    if (frame >= MemoryCard::kFrameCount || call.ram == nullptr || buffer + kFrameSize > call.ramSize) {
        cpu.setReg(kV0, 0);
        return;
    }
    const std::span<uint8_t, kFrameSize> ramFrame(call.ram + buffer, kFrameSize);
    if (write) {
        card.writeFrame(frame, ramFrame);
    } else {
        card.readFrame(frame, ramFrame);
    }
    deliverEvent(call, kCardHwClass, kSpecEndOfIo);
    cpu.setReg(kV0, 1);
}

}  // namespace zevrik
