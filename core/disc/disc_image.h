#pragma once
// The user's disc image: a cue sheet with its data file, a raw image of
// 2352-byte sectors, an image of 2048-byte sectors, or a bare executable.
// Serves raw CD sectors by LBA and whole files by ISO9660 path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/disc/sector_source.h"
#include "core/util/file_read.h"

namespace zevrik {

enum class DiscKind : uint32_t {
    None = 0,
    Iso = 1,         // 2048-byte sectors
    RawBin = 2,      // 2352-byte sectors
    Executable = 3,  // a bare executable, not a disc
};

// One file or directory of the ISO9660 file system.
struct DiscFileEntry {
    std::string path;  // names as recorded, joined with '/', no ";1"
    uint32_t lba = 0;
    uint32_t size = 0;
    bool isDirectory = false;
};

constexpr uint32_t kIsoSectorSize = 2048;
// Stack pointer of a boot whose SYSTEM.CNF sets none.
constexpr uint32_t kDefaultStackPointer = 0x801FFFF0;

class DiscImage {
public:
    // Ceiling of the index's path bytes: each key and the path it holds
    // counted, so long names in deep folders cannot make it grow without bound.
    static constexpr size_t kMaxIndexPathBytes = size_t{64} << 20;

    DiscImage() = default;
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    // Closes whatever was open, then opens and classifies the file at `path`.
    // On false `error` (when given) names the file that failed and why.
    bool openImage(const std::string& path, std::string* error = nullptr);
    void close();
    // One raw 2352-byte sector. Images of 2048-byte sectors and raw Mode 1
    // images are served as Mode 2 Form 1 sectors built around the user data.
    bool readRawSector(uint32_t lba, uint8_t* out);

    // Paths are looked up as given, then in ASCII upper case.
    bool hasFile(const std::string& path) const;
    bool readFile(const std::string& path, std::vector<uint8_t>& out);
    // The boot executable named by SYSTEM.CNF, else the first known boot
    // file present on the disc, else "".
    std::string bootExecutablePath();

    std::string path;  // the file actually opened (a cue sheet's data file)
    bool isOpen = false;
    DiscKind kind = DiscKind::None;
    uint32_t sectorSize = kIsoSectorSize;
    uint32_t dataOffset = 0;
    uint32_t dataSize = kIsoSectorSize;
    std::string volumeId;
    std::unordered_map<std::string, DiscFileEntry> index;

private:
    bool probeIso();
    void walkDirectory(uint32_t lba, uint32_t size, const std::string& prefix, int depth);
    const DiscFileEntry* find(const std::string& path) const;
    // Reads up to `count` bytes at byte `offset` of the file; returns how many arrived.
    size_t readAt(uint64_t offset, uint8_t* dst, size_t count);
    // Reads `count` (<= 2048) bytes of user data of sector `lba`.
    size_t readUserData(uint32_t lba, uint8_t* dst, size_t count);
    bool extentInsideImage(uint32_t lba, uint32_t size) const;

    RegularFile file_;
    // Bounds of one directory walk: extents already walked and the number of
    // directory sectors that may still be read.
    std::unordered_set<uint32_t> walkedExtents_;
    uint64_t walkSectorBudget_ = 0;
    size_t indexPathBytes_ = 0;  // key and path bytes stored in the index by the walk
};

// The data file named by a cue sheet, or "" when the sheet names none or
// names one outside its own folder.
std::string resolveCueDataFile(const std::string& cuePath);

// SYSTEM.CNF parsing. The boot path is the text after the first separator of
// the first BOOT line that has one, without ";1" and trailing blanks; nullopt
// when no line decides.
std::optional<std::string> parseSystemCnfBoot(std::string_view text);
// The STACK setting, or kDefaultStackPointer when it is missing, unreadable or 0.
uint32_t parseSystemCnfStack(std::string_view text);

}  // namespace zevrik
