/*
 * Tests HdTexturePack, which indexes a folder of replacement PNG pictures by a 32-bit hash taken
 * from file names or from an overrides.json manifest. It decodes a picture to RGBA8 on the first
 * request and keeps decoded pictures in a cache bounded by budgetBytes, evicting the least
 * recently used. A Python helper writes the pictures in several PNG colour types, together with
 * the RGBA bytes each must yield, so decoding is checked against an independent encoder. Further
 * tests cover name, hash and path rules, broken pictures, symbolic links and a missing folder,
 * reading the pack's counters after each step.
 */
#include "core/mods/hd_texture_pack.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/util/png.h"
#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// Pictures of every colour type the pack must accept, written by python, and
// the RGBA8 bytes each must decode to.
const char* kPackScript = R"PY(
pack, expect = sys.argv[1], sys.argv[2]
rng = random.Random(11)
os.makedirs(expect, exist_ok=True)
def keep(h, rgba):
    open(os.path.join(expect, '%08X.rgba' % h), 'wb').write(bytes(rgba))

px = [rng.randrange(256) for _ in range(2 * 2 * 4)]
write_png(pack + '/00000001.png', 2, 2, px); keep(1, px)
write_png(pack + '/sub/00000001_b.png', 1, 1, [1, 2, 3, 4])

plte = bytes(rng.randrange(256) for _ in range(16 * 3)); trns = bytes([0, 127, 128, 200])
idx = [0, 1, 2, 3, 15, 7]
write_png(pack + '/0000000A_title.PNG', 3, 2, idx, ct=3, depth=4, plte=plte, trns=trns)
keep(10, b''.join(plte[3 * k:3 * k + 3] + bytes([trns[k] if k < len(trns) else 255]) for k in idx))

s16 = [rng.randrange(65536) for _ in range(2 * 1 * 4)]
write_png(pack + '/deep/er/0000000b.png', 2, 1, s16, ct=6, depth=16); keep(11, [s >> 8 for s in s16])

ga = [rng.randrange(256) for _ in range(3 * 1 * 2)]
write_png(pack + '/0000000D.png', 3, 1, ga, ct=4, depth=8)
keep(13, b''.join(bytes([ga[i], ga[i], ga[i], ga[i + 1]]) for i in range(0, 6, 2)))

write_png(pack + '/0000000C.png', 2, 2, px)
data = open(pack + '/0000000C.png', 'rb').read()
open(pack + '/0000000C.png', 'wb').write(data[:45])
for name in ['ABC.png', '1A2B3C4D-title.png', '1A2B3C4D.txt', '0000000E.png.bak', '0000000G.png', '.png']:
    write_png(pack + '/' + name, 1, 1, [9, 9, 9, 9])
)PY";

TEST(HdTexturePackTest, IndexesAndDecodesIndependentlyEncodedPictures) {
    test::TempDir dir;
    const fs::path pack = dir / "pack";
    ASSERT_EQ(test::runPngPython(kPackScript, {pack.string(), (dir / "expect").string()}), 0);

    HdTexturePack hd;
    test::LogCapture log;
    const uint64_t count = hd.indexDirectory(pack.string());
    log.text();
    // Five names pass: 1, 0A_title, 0b in a nested folder, 0D, and the truncated 0C, which is
    // indexed by name alone. The second picture for hash 1 and the six badly named files are not
    // counted.
    EXPECT_EQ(count, 5u);
    // The root picture for hash 1 is kept; the one in sub is the one logged as a duplicate.
    EXPECT_EQ(hd.index.at(1), (pack / "00000001.png").string());
    EXPECT_EQ(hd.index.at(11), (pack / "deep" / "er" / "0000000b.png").string());
    EXPECT_EQ(log.count("Duplicate override for hash 00000001: " + (pack / "sub" / "00000001_b.png").string() +
                        " ignored"),
              1u);
    EXPECT_EQ(log.count("[INFO ] [TextureOverride] Indexed 5 HD textures from " + pack.string()), 1u);

    // Hash 10 is 4-bit palette data with a 4-entry tRNS, so indices 15 and 7 decode with alpha
    // 255. Hash 11 keeps the high byte of each 16-bit sample. Hash 13 expands grey plus alpha to
    // RGBA.
    for (const uint32_t hash : {1u, 10u, 11u, 13u}) {
        SCOPED_TRACE(hash);
        const auto texture = hd.getTexture(hash);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->hash, hash);
        EXPECT_EQ(texture->pixels, test::readFile(dir / "expect" / (formatHash(hash) + ".rgba")));
        EXPECT_EQ(texture->pixels.size(), size_t{texture->width} * texture->height * 4);
        EXPECT_EQ(hd.getTexture(hash), texture);  // served from the cache
    }
    // Four hashes asked twice each: 4 decodes and 8 served, because the second call returns the
    // same cached shared pointer.
    EXPECT_EQ(hd.loads, 4u);
    EXPECT_EQ(hd.served, 8u);
    EXPECT_EQ(hd.getTexture(0x1234), nullptr);
    EXPECT_EQ(hd.misses, 1u);
}

TEST(HdTexturePackTest, BrokenPictureIsReadOnce) {
    test::TempDir dir;
    const fs::path pack = dir / "pack";
    ASSERT_EQ(test::runPngPython(kPackScript, {pack.string(), (dir / "expect").string()}), 0);
    HdTexturePack hd;
    hd.indexDirectory(pack.string());
    {
        test::LogCapture log;
        // Hash 12's file was cut to 45 bytes, so decoding fails and a warning is logged.
        const auto texture = hd.getTexture(12);
        log.text();
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(log.count("[WARN ] [TextureOverride] Failed to load " + (pack / "0000000C.png").string() + ": "),
                  1u);
    }
    // Even a repaired file is not looked at again until the next indexing.
    fs::copy_file(pack / "00000001.png", pack / "0000000C.png", fs::copy_options::overwrite_existing);
    test::LogCapture log;
    const auto again = hd.getTexture(12);
    // The remembered failure makes the second lookup silent and counts it as a miss, not as a
    // second load failure.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(hd.loadFailures, 1u);
    EXPECT_EQ(hd.misses, 2u);
    // Indexing again clears the remembered failure, so the repaired file now loads.
    hd.indexDirectory(pack.string());
    EXPECT_NE(hd.getTexture(12), nullptr);
}

TEST(HdTexturePackTest, OverridesManifest) {
    test::TempDir dir;
    const fs::path pack = dir / "pack";
    ASSERT_EQ(test::runPngPython(R"PY(
p = sys.argv[1]
for name in ['00000001.png', '00000002.png', 'other.png', 'deep/pic.png']:
    write_png(p + '/' + name, 1, 1, [1, 2, 3, 255])
)PY",
                                 {pack.string()}),
              0);
    test::writeFile(pack / "overrides.json", std::string(R"({
        "hash_algorithm": "CRC32", "hash_scope": "sideways",
        "textures": [
            {"hash": "0x00000001", "file": "other.png"},
            {"hash": "2", "file": "missing.png"},
            {"hash": "0X3", "file": "deep/pic.png"},
            {"hash": "abcdef12", "file": "deep\\pic.png"},
            {"hash": "4", "file": "../x.png"},
            {"hash": "4", "file": "C:/x.png"},
            {"hash": "4", "file": "C:x.png"},
            {"hash": "4", "file": "/x.png"},
            {"hash": "4", "file": "\\\\server\\share\\x.png"},
            {"hash": "4", "file": "deep\\..\\..\\x.png"},
            {"hash": "4", "file": "deep/. ./x.png"},
            {"hash": "4", "file": ""},
            {"hash": "", "file": "other.png"},
            {"hash": "123456789", "file": "other.png"},
            {"hash": "0x", "file": "other.png"},
            {"hash": "12g4", "file": "other.png"},
            {"hash": 5, "file": "other.png"},
            {"file": "other.png"},
            "other.png"
        ]})"));
    HdTexturePack hd;
    test::LogCapture log;
    const uint64_t count = hd.indexDirectory(pack.string());
    log.text();
    // Name scan gives 1 and 2; the manifest points 1 at other.png, keeps 2 because missing.png is
    // absent, and adds 3. On this platform the backslash entry for abcdef12 is missing, so the
    // total is 3.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(hd.index.at(1), (pack / "other.png").string());
    EXPECT_EQ(hd.index.at(2), (pack / "00000002.png").string());
    EXPECT_EQ(hd.index.at(3), (pack / "deep/pic.png").string());
    // The 15 entries from "../x.png" to the bare string are each rejected: unsafe or empty paths,
    // bad or empty hash text, a numeric hash, no hash, or an entry that is not an object.
    EXPECT_EQ(log.count("[WARN ] [TextureOverride] Skipping invalid manifest entry"), 15u);
    EXPECT_EQ(log.count("Manifest file missing: missing.png"), 1u);
#ifndef _WIN32
    // A backslash is no separator here, so that file does not exist.
    EXPECT_EQ(log.count("Manifest file missing: deep\\pic.png"), 1u);
#endif
    // The algorithm name matches without regard to case, and the unrecognised scope "sideways"
    // ends up as kScopeFull.
    EXPECT_EQ(hd.hashAlgorithm, HdTexturePack::kHashCrc32);
    EXPECT_EQ(hd.hashScope, HdTexturePack::kScopeFull);

    // A top-level array, truncated JSON or an empty file drops the whole manifest with one
    // warning, and only the 2 hashes from file names remain.
    for (const char* bad : {"[1, 2]", "{\"textures\": ", ""}) {
        test::writeFile(pack / "overrides.json", std::string(bad));
        test::LogCapture again;
        const uint64_t scanned = hd.indexDirectory(pack.string());
        again.text();
        EXPECT_EQ(scanned, 2u) << bad;
        EXPECT_EQ(again.count("Ignoring invalid overrides.json: "), 1u) << bad;
    }
}

TEST(HdTexturePackTest, NameAndPathRules) {
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> names = {
        {"1A2B3C4D.png", 0x1A2B3C4D}, {"1a2b3c4d_title.PNG", 0x1A2B3C4D}, {"1A2B3C4D_.png", 0x1A2B3C4D},
        {"dir/00000000.pNg", 0},       {"1A2B3C4D-title.png", {}},         {"ABC.png", {}},
        {"1A2B3C4D", {}},              {"1A2B3C4D.jpg", {}},               {"1A2B3C4G.png", {}},
        {"1A2B3C4D5.png", {}},         {"FFFFFFFF_x_y.png", 0xFFFFFFFF}};
    // Names take exactly 8 hex digits, then optionally "_" and any text, then .png in any letter
    // case; folder parts are ignored. A dash, 9 digits or another extension fail.
    for (const auto& [name, hash] : names) EXPECT_EQ(parseOverrideFileName(name), hash) << name;

    const std::vector<std::pair<std::string, std::optional<uint32_t>>> hashes = {
        {"0x1A2B3C4D", 0x1A2B3C4D}, {"0X1", 1}, {"ff", 0xFF}, {"0x", {}}, {"", {}}, {"123456789", {}},
        {"0x123456789", {}},        {"x1", {}}, {"-1", {}},   {" 1", {}}, {"00", 0}};
    // Hash text is 1 to 8 hex digits with an optional 0x or 0X prefix; a sign, a space or a bare
    // prefix fails.
    for (const auto& [text, hash] : hashes) EXPECT_EQ(parseHashString(text), hash) << text;

    const std::vector<std::pair<std::string, bool>> paths = {
        {"a.png", true},  {"sub/a.png", true},  {"./a.png", true},     {"a..b.png", true},
        {"", false},      {"../a.png", false},  {"sub/../a.png", false}, {"/a.png", false},
        {"\\a.png", false}, {"C:/a.png", false}, {"c:a.png", false},   {"a.png:stream", false},
        {"sub\\..\\a", false}, {"...", false},  {"a/ ../b", false},    {std::string("a\0b", 3), false}};
    // Accepted paths are relative with no ".." part, no drive or colon, no leading slash or
    // backslash and no NUL byte. A backslash also splits parts for this check, and parts such as
    // "..." or " .." fail.
    for (const auto& [text, safe] : paths) EXPECT_EQ(isSafeRelativePath(text), safe) << text;

    EXPECT_EQ(formatHash(0x1a2b3c4d), "1A2B3C4D");
    EXPECT_EQ(formatHash(5), "00000005");
    // Only ASCII letters are lowered; the byte 0xC3 is kept.
    EXPECT_EQ(asciiLower("CrC32-\xC3"), "crc32-\xC3");
}

TEST(HdTexturePackTest, CacheKeepsRecentPicturesWithinBudget) {
    test::TempDir dir;
    const std::vector<uint8_t> small(16 * 16 * 4, 0x80);
    const std::vector<uint8_t> large(64 * 64 * 4, 0x40);
    for (uint32_t hash = 1; hash <= 6; ++hash)
        ASSERT_TRUE(writePngFile((dir / (formatHash(hash) + ".png")).string(), 16, 16, small.data()));
    ASSERT_TRUE(writePngFile((dir / "00000009.png").string(), 64, 64, large.data()));

    HdTexturePack hd;
    // 256 MiB by default; it is then cut to exactly four 1024-byte pictures.
    EXPECT_EQ(hd.budgetBytes, 268435456u);
    hd.indexDirectory(dir.path().string());
    hd.budgetBytes = 4 * small.size();
    for (uint32_t hash = 1; hash <= 4; ++hash) ASSERT_TRUE(hd.getTexture(hash));
    EXPECT_EQ(hd.cachedBytes, hd.budgetBytes);
    EXPECT_EQ(hd.evictions, 0u);

    const auto second = hd.getTexture(2);
    hd.getTexture(1);  // order of use now 1, 2, 4, 3
    // The least recent entry, 3, is evicted to make room for 5, which goes to the front.
    ASSERT_TRUE(hd.getTexture(5));
    EXPECT_EQ(hd.evictions, 1u);
    EXPECT_EQ(hd.cache.count(3), 0u);
    EXPECT_EQ(hd.lru, (std::list<uint32_t>{5, 1, 2, 4}));
    EXPECT_EQ(hd.cachedBytes, hd.budgetBytes);

    // A picture larger than the whole budget stays, alone.
    ASSERT_TRUE(hd.getTexture(9));
    EXPECT_EQ(hd.lru, (std::list<uint32_t>{9}));
    EXPECT_EQ(hd.cachedBytes, large.size());
    EXPECT_EQ(hd.evictions, 5u);
    ASSERT_TRUE(hd.getTexture(6));
    EXPECT_EQ(hd.lru, (std::list<uint32_t>{6}));
    EXPECT_EQ(hd.cachedBytes, small.size());

    // Holders keep evicted pictures; the pack reloads them on demand.
    EXPECT_EQ(second->pixels, small);
    EXPECT_NE(hd.getTexture(2), second);
    // Loads are 1-4, 5, 9, 6 and the reload of 2: 8 in all.
    EXPECT_EQ(hd.loads, 8u);

    hd.enabled = false;
    const uint64_t served = hd.served, misses = hd.misses;
    // While disabled, lookups return null and change neither served nor misses.
    EXPECT_EQ(hd.getTexture(2), nullptr);
    EXPECT_EQ(hd.served, served);
    EXPECT_EQ(hd.misses, misses);
}

TEST(HdTexturePackTest, LinksNeverLeadOutOfThePack) {
    test::TempDir dir;
    const fs::path pack = dir / "pack";
    const fs::path outside = dir / "outside";
    const std::vector<uint8_t> pixel = {1, 2, 3, 255};
    fs::create_directories(pack / "sub");
    fs::create_directories(outside);
    ASSERT_TRUE(writePngFile((pack / "sub" / "00000001.png").string(), 1, 1, pixel.data()));
    ASSERT_TRUE(writePngFile((outside / "00000002.png").string(), 1, 1, pixel.data()));
    ASSERT_TRUE(writePngFile((pack / "sub" / "data.bin").string(), 1, 1, pixel.data()));
    fs::create_directory_symlink(pack, pack / "sub" / "loop");
    fs::create_directory_symlink(outside, pack / "escape");
    fs::create_symlink(outside / "00000002.png", pack / "00000003.png");
    fs::create_symlink(pack / "sub" / "data.bin", pack / "00000004.png");
    test::writeFile(pack / "overrides.json",
                    std::string(R"({"textures": [{"hash": "5", "file": "escape/00000002.png"},
                                                 {"hash": "6", "file": "00000004.png"}]})"));

    HdTexturePack hd;
    test::LogCapture log;
    const uint64_t count = hd.indexDirectory(pack.string());
    log.text();
    // Indexed are 1 (in sub), 4 (a file link to a file inside the pack) and 6 (the manifest entry
    // to that link). The loop back to the pack adds no duplicates, and entry 5 reaches outside
    // only through the folder link.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(hd.index.count(1), 1u);
    EXPECT_EQ(hd.index.count(2), 0u);  // only reachable through the folder link
    EXPECT_EQ(hd.index.count(3), 0u);  // a file link to outside the pack
    EXPECT_EQ(hd.index.count(4), 1u);  // a file link that stays inside
    EXPECT_EQ(hd.index.count(5), 0u);
    EXPECT_EQ(hd.index.count(6), 1u);
    EXPECT_EQ(log.count("Manifest file missing: escape/00000002.png"), 1u);
    EXPECT_EQ(log.count("Duplicate"), 0u);
}

TEST(HdTexturePackTest, MissingFolder) {
    test::TempDir dir;
    HdTexturePack hd;
    test::LogCapture log;
    const uint64_t count = hd.indexDirectory((dir / "none").string());
    log.text();
    EXPECT_EQ(count, 0u);
    // A missing folder indexes nothing and logs one warning; later lookups return null.
    EXPECT_EQ(log.count("[WARN ] [TextureOverride] Directory not found: " + (dir / "none").string()), 1u);
    EXPECT_EQ(hd.getTexture(1), nullptr);
}

}  // namespace
}  // namespace zevrik
