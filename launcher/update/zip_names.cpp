/*
 * Lists a zip archive's entry names by parsing its end-of-central-directory record and the central
 * directory it points to, without trusting any stored length or offset. zipEntryNames scans
 * backwards for end records, directoryOf resolves each one to a directory offset and count,
 * following the ZIP64 locator when needed, and walk reads the fixed-size records one after
 * another. Every read goes through Reader, and every candidate that fails any check is skipped
 * rather than reported.
 */
#include "launcher/update/zip_names.h"

namespace launcher {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kEntryBytes = 46;
constexpr size_t kMaxCommentBytes = 0xFFFF;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Bounds check written so that offset + length can never overflow: offset must lie inside the
    // buffer and length must fit in what remains after it.
    bool fits(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    // Little-endian read with no bounds check of its own, so callers test fits first; bytes 01 02
    // with width 2 give 0x0201.
    std::uint64_t le(std::uint64_t offset, int width) const {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes_[offset + static_cast<size_t>(i)];
        return value;
    }
    std::uint16_t u16(std::uint64_t offset) const { return static_cast<std::uint16_t>(le(offset, 2)); }
    std::uint32_t u32(std::uint64_t offset) const { return static_cast<std::uint32_t>(le(offset, 4)); }
    std::uint64_t u64(std::uint64_t offset) const { return le(offset, 8); }
    std::string text(std::uint64_t offset, size_t length) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), length);
    }
    size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

// The directory an end record at `end` points to, through its ZIP64 record
// when the plain fields are saturated.
std::optional<Directory> directoryOf(const Reader& in, size_t end) {
    // The count comes from the total-entries field at +10 and the offset from +16; the directory
    // size at +12 is only tested for saturation.
    Directory dir{in.u32(end + 16), in.u16(end + 10)};
    const bool saturated = dir.count == 0xFFFF || dir.offset == 0xFFFFFFFF || in.u32(end + 12) == 0xFFFFFFFF;
    if (!saturated) return dir;
    // The ZIP64 locator sits directly before the end record, so an end record nearer than 20 bytes
    // to the start cannot have one.
    if (end < kZip64LocatorBytes) return std::nullopt;
    const size_t locator = end - kZip64LocatorBytes;
    if (in.u32(locator) != kZip64LocatorSignature) return std::nullopt;
    const std::uint64_t record = in.u64(locator + 8);
    if (!in.fits(record, kZip64EndBytes) || in.u32(record) != kZip64EndSignature) return std::nullopt;
    // Both values are read from the ZIP64 record: the entry count at +32 and the directory offset
    // at +48.
    return Directory{in.u64(record + 48), in.u64(record + 32)};
}

std::optional<std::vector<std::string>> walk(const Reader& in, const Directory& dir, std::uint64_t maxEntries) {
    // Every record takes at least its fixed part: a count that cannot fit is
    // refused before anything is read.
    if (dir.count > maxEntries || !in.fits(dir.offset, 0) || dir.count > (in.size() - dir.offset) / kEntryBytes)
        return std::nullopt;
    std::vector<std::string> names;
    std::uint64_t pos = dir.offset;
    for (std::uint64_t i = 0; i < dir.count; ++i) {
        if (!in.fits(pos, kEntryBytes) || in.u32(pos) != kEntrySignature) return std::nullopt;
        const size_t nameBytes = in.u16(pos + 28);
        // Name, extra field and comment lengths together, held in 64 bits; pos never exceeds the
        // buffer size, so pos + 46 + rest cannot overflow.
        const std::uint64_t rest = std::uint64_t{nameBytes} + in.u16(pos + 30) + in.u16(pos + 32);
        if (!in.fits(pos + kEntryBytes, rest)) return std::nullopt;
        names.push_back(in.text(pos + kEntryBytes, nameBytes));
        pos += kEntryBytes + rest;
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> zipEntryNames(std::span<const std::uint8_t> archive,
                                                      std::uint64_t maxEntries) {
    const Reader in(archive);
    if (in.size() < kEndBytes) return std::nullopt;
    const size_t last = in.size() - kEndBytes;
    // The end record can be followed by a comment of at most 0xFFFF bytes, so the search stops
    // that far back; a 22-byte archive gives last = first = 0.
    const size_t first = last > kMaxCommentBytes ? last - kMaxCommentBytes : 0;
    // Visits last down to first inclusive; the signature bytes can also occur inside a comment, so
    // a candidate that fails to parse passes the search on to earlier positions.
    for (size_t end = last + 1; end-- > first;) {
        if (in.u32(end) != kEndSignature) continue;
        if (const auto dir = directoryOf(in, end))
            if (auto names = walk(in, *dir, maxEntries)) return names;
    }
    return std::nullopt;
}

}  // namespace launcher
