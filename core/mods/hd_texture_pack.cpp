/*
 * Indexes a folder of replacement PNG textures by 32-bit hash and loads them on demand into a
 * pixel-byte-budgeted LRU cache. indexDirectory resets all state, reads the optional
 * overrides.json settings and entries, and indexes pictures named by hash. getTexture loads a
 * picture the first time its hash is asked for and remembers failed loads. evictOverBudget drops
 * the least recently used pictures until the cache fits. The path helpers keep every file read
 * under the pack's canonical folder.
 */
#include "core/mods/hd_texture_pack.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/mods/mods_folder.h"
#include "core/util/hex.h"
#include "core/util/json.h"
#include "core/util/logger.h"
#include "core/util/png.h"

namespace zevrik {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "TextureOverride";
constexpr const char* kOverridesName = "overrides.json";
constexpr size_t kHashDigits = 8;

// Reads exactly count leading hex digits, most significant first; more than 8 would overflow 32
// bits and are refused. E.g. "1A2B" gives 0x1A2B, and "12G4" fails.
std::optional<uint32_t> parseHexDigits(const std::string& text, size_t count) {
    if (count == 0 || count > kHashDigits || text.size() < count) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// ".." and names made only of dots and blanks, which Windows trims down to
// ".." or to nothing.
bool isParentLike(const std::string& element) {
    // A single "." is allowed, while "..", "..." and ". ." are refused.
    if (element.size() < 2) return false;
    return std::all_of(element.begin(), element.end(), [](char c) { return c == '.' || c == ' '; });
}

struct ManifestEntry {
    uint32_t hash;
    std::string file;
};

}  // namespace

std::optional<uint32_t> parseHashString(const std::string& text) {
    std::string digits = text;
    // The prefix is removed only when digits follow; "0x" alone fails on 'x', and an empty string
    // fails as zero digits.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    return parseHexDigits(digits, digits.size());
}

std::optional<uint32_t> parseOverrideFileName(const fs::path& path) {
    std::string name;
    if (!narrowPathText(path.filename(), name)) return std::nullopt;
    const size_t dot = name.rfind('.');
    // An extension and a non-empty stem are needed. "1a2b3c4d_hud.PNG" gives the hash from its
    // first 8 digits, while "1a2b3c4dx.png" is refused because its ninth character is not '_'.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    if (asciiLower(name.substr(dot)) != ".png") return std::nullopt;
    const std::string stem = name.substr(0, dot);
    if (stem.size() < kHashDigits) return std::nullopt;
    if (stem.size() > kHashDigits && stem[kHashDigits] != '_') return std::nullopt;
    return parseHexDigits(stem, kHashDigits);
}

bool isSafeRelativePath(const std::string& text) {
    if (text.empty() || isSeparator(text[0])) return false;
    // A colon makes a drive-relative path or an alternate data stream on
    // Windows; a NUL would cut the name short.
    if (text.find(':') != std::string::npos || text.find('\0') != std::string::npos) return false;
    size_t start = 0;
    // The loop reaches start == size, so a trailing separator gives an empty last element, which
    // passes; every element between separators is checked.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        if (isParentLike(text.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

bool isInsideFolder(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    // An empty root, e.g. a folder that could not be canonicalized, admits nothing.
    if (ec || root.empty()) return false;
    auto r = root.begin();
    auto p = resolved.begin();
    // The comparison is element by element, so /mods/a does not contain /mods/ab/x as a plain
    // string prefix would.
    for (; r != root.end(); ++r, ++p) {
        if (p == resolved.end() || *r != *p) return false;
    }
    return true;
}

std::string formatHash(uint32_t hash) { return hex8(hash); }

std::string asciiLower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

uint64_t HdTexturePack::indexDirectory(const std::string& path) {
    index.clear();
    failed.clear();
    cache.clear();
    lru.clear();
    cachedBytes = 0;
    folder = path;

    const fs::path root(path);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        logWarn(kChannel, "Directory not found: " + path);
        return 0;
    }
    // Everything the pack reads must resolve to a place under this folder.
    const fs::path canonicalRoot = fs::canonical(root, ec);

    std::vector<ManifestEntry> entries;
    const JsonFileRead overrides = readJsonObjectFile(root / kOverridesName);
    if (overrides.status == JsonFileStatus::Invalid) {
        logWarn(kChannel, "Ignoring invalid overrides.json: " + overrides.error);
    } else if (overrides.status == JsonFileStatus::Valid) {
        const std::string algorithm = asciiLower(jsonStringOr(overrides.root, "hash_algorithm", ""));
        // An absent or unrecognized value keeps the previous algorithm or scope.
        if (algorithm == "crc32") hashAlgorithm = kHashCrc32;
        else if (algorithm == "fnv1a") hashAlgorithm = kHashFnv1a;
        const std::string scope = asciiLower(jsonStringOr(overrides.root, "hash_scope", ""));
        if (scope == "pixels") hashScope = kScopePixels;
        else if (scope == "full") hashScope = kScopeFull;

        const JsonValue* textures = overrides.root.find("textures");
        if (textures && textures->kind == JsonKind::Array) {
            for (const JsonValue& element : textures->items) {
                const JsonValue* hashText = element.find("hash");
                const JsonValue* file = element.find("file");
                std::optional<uint32_t> hash;
                if (hashText && hashText->kind == JsonKind::String) hash = parseHashString(hashText->text);
                // An entry needs a parsable hash string and a file path that isSafeRelativePath
                // accepts; anything else is skipped.
                if (hash && file && file->kind == JsonKind::String && isSafeRelativePath(file->text)) {
                    entries.push_back({*hash, file->text});
                } else {
                    logWarn(kChannel, "Skipping invalid manifest entry");
                }
            }
        }
    }

    // Links are not followed into folders, so the walk neither loops nor
    // leaves the pack; a link to a picture counts only when the picture lies
    // inside the pack.
    std::vector<fs::path> pictures;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statusError;
        const bool link = entry.is_symlink(statusError);
        if (!entry.is_regular_file(statusError)) continue;
        if (link && !isInsideFolder(canonicalRoot, entry.path())) continue;
        if (parseOverrideFileName(entry.path())) pictures.push_back(entry.path());
    }
    // Sorting means that of two pictures with the same hash, the first path in sorted order is
    // kept, whatever the walk order.
    std::sort(pictures.begin(), pictures.end());
    for (const fs::path& picture : pictures) {
        std::string text;
        if (!narrowPathText(picture, text)) continue;
        const uint32_t hash = *parseOverrideFileName(picture);
        if (!index.emplace(hash, text).second) {
            logWarn(kChannel, "Duplicate override for hash " + formatHash(hash) + ": " + text + " ignored");
        }
    }

    // Manifest entries come after the pictures and assign over them, so for a hash the manifest
    // wins, and a later entry replaces an earlier one.
    for (const ManifestEntry& entry : entries) {
        const fs::path file = root / pathFromUtf8(entry.file);
        std::string text;
        if (fs::is_regular_file(file, ec) && isInsideFolder(canonicalRoot, file) && narrowPathText(file, text)) {
            index[entry.hash] = text;
        } else {
            logWarn(kChannel, "Manifest file missing: " + entry.file);
        }
    }

    logInfo(kChannel, "Indexed " + std::to_string(index.size()) + " HD textures from " + path);
    return index.size();
}

std::shared_ptr<HdTexture> HdTexturePack::getTexture(uint32_t hash) {
    if (!enabled) return nullptr;
    // Splicing to the front marks the hit as most recent without invalidating the stored list
    // position.
    if (const auto cached = cache.find(hash); cached != cache.end()) {
        lru.splice(lru.begin(), lru, cached->second.position);
        ++served;
        return cached->second.texture;
    }
    const auto indexed = index.find(hash);
    // A hash that failed to load stays a miss until the next indexDirectory, so a broken file is
    // read only once.
    if (indexed == index.end() || failed.count(hash) != 0) {
        ++misses;
        return nullptr;
    }

    std::string error;
    std::optional<PngImage> image = readPngFile(indexed->second, &error);
    if (!image) {
        logWarn(kChannel, "Failed to load " + indexed->second + ": " + error);
        failed.insert(hash);
        ++loadFailures;
        ++misses;
        return nullptr;
    }
    auto texture = std::make_shared<HdTexture>();
    texture->hash = hash;
    texture->width = image->width;
    texture->height = image->height;
    texture->pixels = std::move(image->pixels);
    ++loads;
    ++served;
    lru.push_front(hash);
    cachedBytes += texture->pixels.size();
    // The new picture is kept even if it alone exceeds the budget; older pictures are evicted
    // first.
    cache[hash] = {texture, lru.begin()};
    evictOverBudget(hash);
    return texture;
}

void HdTexturePack::evictOverBudget(std::optional<uint32_t> keep) {
    while (cachedBytes > budgetBytes && !lru.empty()) {
        const uint32_t oldest = lru.back();
        // When the kept hash reaches the back, it moves to the front and the next-oldest is tried;
        // if it is the only picture left, the cache stays over budget.
        if (keep && oldest == *keep) {
            if (lru.size() == 1) return;
            // Moving the kept picture to the front keeps its cache position valid.
            lru.splice(lru.begin(), lru, std::prev(lru.end()));
            continue;
        }
        if (const auto cached = cache.find(oldest); cached != cache.end()) {
            cachedBytes -= cached->second.texture->pixels.size();
            cache.erase(cached);
            ++evictions;
        }
        lru.pop_back();
    }
}

}  // namespace zevrik
