#pragma once
// One HD texture pack: a folder of PNG pictures named by the hash of the
// texture upload they replace, plus an optional overrides.json that maps
// further hashes to files. Pictures are decoded on demand and kept in a
// least-recently-used cache bounded by a budget of pixel bytes.

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zevrik {

// A decoded replacement picture, shared by the pack's cache, the upload
// entries of the texture hook and the renderer.
struct HdTexture {
    uint32_t hash = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // RGBA8, row-major, width * height * 4 bytes
};

class HdTexturePack {
public:
    static constexpr uint64_t kDefaultBudgetBytes = 256ull << 20;
    static constexpr uint32_t kHashFnv1a = 0;
    static constexpr uint32_t kHashCrc32 = 1;
    static constexpr uint32_t kScopeFull = 0;
    static constexpr uint32_t kScopePixels = 1;

    struct CacheEntry {
        std::shared_ptr<HdTexture> texture;
        std::list<uint32_t>::iterator position;  // in `lru`
    };

    HdTexturePack() = default;

    // Rebuilds the index from `folder` and empties the cache; returns the
    // number of indexed hashes.
    uint64_t indexDirectory(const std::string& folder);
    // The picture for `hash`, loaded on first use; null when the pack has
    // none or its file does not decode.
    std::shared_ptr<HdTexture> getTexture(uint32_t hash);
    // Drops least recently used pictures until the cache fits the budget,
    // never dropping `keep`.
    void evictOverBudget(std::optional<uint32_t> keep = std::nullopt);

    bool holds(uint32_t hash) const { return index.count(hash) != 0; }

    bool enabled = true;
    uint32_t hashAlgorithm = kHashFnv1a;  // as overrides.json declares; lookups always use the upload hash
    uint32_t hashScope = kScopeFull;
    uint64_t budgetBytes = kDefaultBudgetBytes;
    std::string folder;
    std::unordered_map<uint32_t, std::string> index;
    std::unordered_map<uint32_t, CacheEntry> cache;
    std::list<uint32_t> lru;  // most recently used first
    std::unordered_set<uint32_t> failed;
    uint64_t served = 0;
    uint64_t misses = 0;
    uint64_t loads = 0;
    uint64_t loadFailures = 0;
    uint64_t evictions = 0;
    uint64_t cachedBytes = 0;
};

// Hash named by a picture file: "<8 hex digits>.png" or "<8 hex digits>_<anything>.png",
// extension in any case.
std::optional<uint32_t> parseOverrideFileName(const std::filesystem::path& path);
// 1 to 8 hex digits, optionally after "0x" or "0X".
std::optional<uint32_t> parseHashString(const std::string& text);
// A non-empty relative path that stays inside the folder it is joined to on
// every platform: no drive or share, no leading separator, no colon, no ".."
// element; both '/' and '\' count as separators.
bool isSafeRelativePath(const std::string& text);
// True when `path`, with links resolved, lies inside `root` (already
// canonical). A path that cannot be resolved is not inside.
bool isInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path);
// "%08X".
std::string formatHash(uint32_t hash);
// Every byte through the C library's tolower.
std::string asciiLower(const std::string& text);

}  // namespace zevrik
