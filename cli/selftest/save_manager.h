#pragma once
// The command-line program's save system: numbered slots on a 128 KB memory
// card image kept in memory (never read from or written to a file), and the
// QuickSave, a flat snapshot of the running Engine (CPU registers, frame
// counter, RAM, scratchpad and VRAM) in a byte vector. The QuickSave shares
// its magic with the Engine's save-state files but is not one of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {

class Engine;

// A blank-formatted card image: the header frame and fifteen free directory
// frames in block 0, fifteen blocks of slots after it.
struct VirtualMemoryCard {
    static constexpr size_t kSize = 131072;

    std::vector<uint8_t> image;
    bool formatted = false;

    void format();
};

struct SaveSlotInfo {
    uint32_t slot = 0;
    bool used = false;
    std::string title;
    std::string identifier;
    uint32_t size = 0;
};

class SaveManager {
public:
    static constexpr uint32_t kSlotCount = 15;
    static constexpr size_t kIdentifierLength = 20;
    static constexpr size_t kTitleLength = 63;
    static constexpr size_t kDataOffset = 128;       // payload area of a slot block
    static constexpr size_t kDataSize = 8192 - 128;  // 8064 bytes

    // QuickSave layout.
    static constexpr char kQuickSaveMagic[9] = "ZVKSTATE";
    static constexpr uint32_t kQuickSaveVersion = 1;
    static constexpr size_t kQuickSaveHeaderSize = 184;

    SaveManager();

    bool writeSlot(uint32_t slot, const std::string& title, const std::string& identifier, const uint8_t* payload,
                   uint64_t size);
    std::vector<SaveSlotInfo> listSlots() const;
    bool readSlot(uint32_t slot, std::vector<uint8_t>& out) const;

    static bool CaptureQuickSave(Engine& engine, std::vector<uint8_t>& out);
    // Refuses (and leaves the Engine untouched) a snapshot that is short, has
    // another magic or version, or whose memory sizes are not this machine's.
    static bool RestoreQuickSave(Engine& engine, const uint8_t* data, uint64_t size);

    VirtualMemoryCard card;
};

}  // namespace zevrik
