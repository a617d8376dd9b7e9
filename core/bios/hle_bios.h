#pragma once
// The high-level kernel that stands in for the console's BIOS ROM.
//
// Guest RAM holds the kernel's tables and data areas (function tables,
// event control blocks, interrupt chain heads, the thread context), but the
// addresses in the function tables are trap addresses: whenever the CPU's pc
// reaches one, the Engine's kernel loop calls `handleTrap`, which performs
// the service natively on the CPU registers and guest RAM and sends the CPU
// on to guest code. Guest functions that the kernel calls (event callbacks,
// interrupt handlers) return through the trampoline trap at 0x8000C700,
// which continues the kernel-side sequence recorded in `pendingCalls`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zevrik {

class CpuContext;
class DiscImage;
class MemoryCard;
class MemoryManager;
struct StateIO;

namespace trace {
class ITraceSink;
}

// True for the physical addresses (pc & 0x1FFFFFFF) the kernel serves.
bool isHleTrapAddress(uint32_t physical);

// Kernel word store: little-endian u32 at (address & 0x1FFFFF); a word that
// does not lie wholly inside RAM is dropped.
void writeGuestWord(uint8_t* ram, size_t ramSize, uint32_t address, uint32_t value);
// Kernel word load; a word outside RAM reads as 0.
uint32_t readGuestWord(const uint8_t* ram, size_t ramSize, uint32_t address);
// Lower-case hexadecimal without prefix or leading zeros ("0" for zero).
std::string hexString(uint32_t value);

// One open disc file: a copy of the whole file and the read position.
struct DiscFile {
    std::vector<uint8_t> data;
    uint64_t position = 0;
};

// One open memory-card file.
struct CardFile {
    MemoryCard* card = nullptr;
    std::vector<uint32_t> blocks;  // block numbers 1..15 in file order
    uint32_t position = 0;
    uint8_t async = 0;
};

// One kernel-to-guest call sequence: event callbacks, or an interrupt chain walk.
struct PendingCall {
    static constexpr uint8_t kCallbacks = 0;
    static constexpr uint8_t kIrqChain = 1;

    uint8_t kind = kCallbacks;
    int32_t priority = -1;
    uint32_t nextElement = 0;
    uint32_t secondHandler = 0;
    int32_t phase = 0;
    int32_t steps = 0;
    std::vector<uint32_t> callbacks;
    uint64_t nextCallback = 0;
    uint32_t savedRa = 0;
    uint32_t savedV0 = 0;
};

class HleBios {
public:
    using ReadPort = std::function<uint32_t(uint32_t address, uint32_t size)>;
    using WritePort = std::function<void(uint32_t address, uint32_t value, uint32_t size)>;

    // Function tables (vector address) and their sizes.
    static constexpr uint32_t kTableA = 0xA0;
    static constexpr uint32_t kTableB = 0xB0;
    static constexpr uint32_t kTableC = 0xC0;
    static constexpr uint32_t kTableSizeA = 181;
    static constexpr uint32_t kTableSizeB = 94;
    static constexpr uint32_t kTableSizeC = 30;

    // Physical trap addresses.
    static constexpr uint32_t kExceptionTrap = 0x80;
    static constexpr uint32_t kTrapBaseA = 0xC000;
    static constexpr uint32_t kTrapBaseB = 0xC400;
    static constexpr uint32_t kTrapBaseC = 0xC600;
    static constexpr uint32_t kTrampolineTrap = 0xC700;
    static constexpr uint32_t kRootCounterTrap = 0xC710;  // + 4k, k = 0..3 (3 = VBLANK)
    static constexpr uint32_t kTrapRangeEnd = 0xC780;     // exclusive
    static constexpr uint32_t kTrampoline = 0x80000000 | kTrampolineTrap;
    static constexpr uint32_t kWaitStub = 0x8000C780;

    static HleBios& instance();

    HleBios() = default;
    HleBios(const HleBios&) = delete;
    HleBios& operator=(const HleBios&) = delete;

    // reset, then the INFO line.
    void init();
    // Forgets open files, pending kernel calls and the chain state.
    void reset();
    void setIoHooks(ReadPort read, WritePort write);
    // Writes the kernel tables and data areas into freshly cleared RAM.
    void installKernelRam(uint8_t* ram, size_t ramSize);
    // Serves the trap at the CPU's pc; false when there was nothing to serve.
    bool handleTrap(CpuContext& cpu, uint8_t* ram, size_t ramSize);
    // The "BIOS" save-state chunk.
    void serialize(StateIO& io);
    // handleTrap without guest RAM, for the command-line program's
    // self-tests (compiled into that program only); the memory manager is
    // not used.
    bool callBiosFunction(CpuContext& cpu, MemoryManager& memory);

    uint64_t callCount = 0;
    DiscImage* disc = nullptr;
    std::unordered_map<int32_t, DiscFile> discFiles;
    MemoryCard* cards[2] = {nullptr, nullptr};
    std::unordered_map<int32_t, CardFile> cardFiles;
    MemoryCard* dirCard = nullptr;
    std::string dirPattern;
    uint32_t dirIndex = 1;
    int32_t nextFd = 2;
    std::vector<PendingCall> pendingCalls;
    uint64_t chainBaseDepth = 0;
    uint8_t inIrqChain = 0;
    uint32_t chainIrqBits = 0;
    std::set<uint32_t> loggedUnimplemented;
    ReadPort ioReadPort;
    WritePort ioWritePort;
    trace::ITraceSink* traceSink = nullptr;

private:
    // One trap being served: the CPU, guest RAM and the event callbacks that
    // deliveries during the current call collected.
    struct Call {
        CpuContext& cpu;
        uint8_t* ram;
        size_t ramSize;
        std::vector<uint32_t> callbacks;
        bool redirected = false;  // the service sent the CPU elsewhere itself
    };

    // Trap dispatch and guest calls (hle_bios.cpp).
    void dispatchCall(uint32_t table, uint32_t function, CpuContext& cpu, uint8_t* ram, size_t ramSize);
    bool serveFunction(Call& call, uint32_t table, uint32_t function);
    void completeCall(Call& call);
    void callGuest(CpuContext& cpu, uint32_t address, uint32_t argument);
    void returnFromGuestCall(CpuContext& cpu, uint8_t* ram, size_t ramSize);
    void logUnimplemented(uint32_t table, uint32_t function);
    uint32_t word(const Call& call, uint32_t address) const { return readGuestWord(call.ram, call.ramSize, address); }
    void setWord(Call& call, uint32_t address, uint32_t value) {
        writeGuestWord(call.ram, call.ramSize, address, value);
    }

    // Events, interrupt chains and exceptions (hle_events.cpp).
    void deliverEvent(Call& call, uint32_t eventClass, uint32_t spec);
    void undeliverEvent(Call& call, uint32_t eventClass, uint32_t spec);
    void openEvent(Call& call);
    void eventCall(Call& call, uint32_t function);
    void exceptionEntry(Call& call);
    void runIrqChain(Call& call);
    void walkChain(Call& call);
    void rootCounterHandler(Call& call, uint32_t index);
    void resumeHookEntry(Call& call);
    void returnFromException(Call& call);
    void enqueueInterrupt(Call& call);
    void dequeueInterrupt(Call& call);
    void changeClearRootCounter(Call& call);

    // Memory, heap, pad, GPU, TTY and table services (hle_services.cpp).
    void memcpy(Call& call);
    void memset(Call& call);
    void initHeap(Call& call);
    void gpuCommandWord(Call& call);
    void puts(Call& call);

    // File and memory-card services (hle_files.cpp).
    void fileOpen(Call& call);
    bool openCardFile(Call& call, const std::string& path, uint32_t mode);
    void fileSeek(Call& call);
    bool cardFileIo(Call& call, bool write);
    void fileRead(Call& call);
    void fileWrite(Call& call);
    void fileClose(Call& call);
    void findFile(Call& call, bool first);
    void cardInfo(Call& call);
    void cardFrameIo(Call& call, bool write);

    bool trampolineErrorLogged = false;
};

}  // namespace zevrik
