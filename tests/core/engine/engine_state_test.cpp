// Save states: a run continued from a loaded state matches the straight run,
// images are stable, every refusal has its message, and a damaged image
// (cut short or with flipped bytes) leaves the running machine as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/disc/disc_fixture.h"
#include "core/engine/save_state.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// Offset of the ENGN tag when the disc id is empty; a ten-character id such as SLUS-09427 moves it
// to 64, as the header stores the id.
constexpr size_t kEngnAtEmptyDisc = 54;

class SaveStateTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Every test here starts from a default-configured machine, so saved images compare byte
        // for byte.
        engine.init(EngineConfig{});
    }
    void TearDown() override {
        // Undoes the patch lists, counts and disc id that tests here set, since they are written
        // into every saved image.
        engine.patches.clear();
        engine.patchAppliedCounts.clear();
        engine.patchMismatchCounts.clear();
        engine.discId.clear();
        EngineTest::TearDown();
    }

    // Boots the never-settling guest program from a raw disc image.
    bool bootLoop() {
        if (!guestProgramsAvailable()) return false;
        writeTree(dir / "src", {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\LOOP.EXE;1\r\n")},
                                {"LOOP.EXE", readFile(guestProgram("state_loop"))}});
        const std::string image = (dir / "disc.bin").string();
        EXPECT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", image}), 0);
        // The boot log is captured and thrown away to keep it out of the test output.
        testing::internal::CaptureStdout();
        const bool booted = engine.bootDisc(image);
        testing::internal::GetCapturedStdout();
        return booted;
    }

    // Runs `frames` frames and returns the SPU samples they produced.
    std::vector<int16_t> run(int frames) {
        // takeSamples fills `part` per frame; appending it to `all` keeps every frame's samples in
        // order, so two runs compare sample for sample.
        std::vector<int16_t> all, part;
        for (int i = 0; i < frames; ++i) {
            engine.runFrame();
            engine.spu.takeSamples(part);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    std::vector<uint8_t> save() {
        std::vector<uint8_t> image;
        engine.saveState(image);
        return image;
    }

    TempDir dir;
};

TEST_F(SaveStateTest, ContinuingFromALoadedStateMatchesTheStraightRun) {
    if (!bootLoop()) GTEST_SKIP() << "guest toolchain not available";
    std::vector<int16_t> drained;
    run(6);
    // Drains samples still buffered at the save point, so both eight-frame runs start from an
    // empty SPU buffer.
    engine.spu.takeSamples(drained);
    const std::vector<uint8_t> atN = save();

    const std::vector<int16_t> straightSound = run(8);
    const std::vector<uint8_t> straightRam = engine.ram;
    const std::vector<uint16_t> straightVram = engine.gpu.vram;
    const uint64_t straightFrames = engine.frameCounter;
    ASSERT_GT(result(3), 0u) << "sectors were read";
    ASSERT_NE(std::count(straightSound.begin(), straightSound.end(), 0), static_cast<long>(straightSound.size()))
        << "the voice is heard";

    std::string error;
    ASSERT_TRUE(engine.loadState(atN, &error)) << error;
    // Loading then saving must reproduce the loaded image exactly, so no state is lost or invented
    // on the way through.
    EXPECT_EQ(save(), atN) << "save, load, save gives the same bytes";
    const std::vector<int16_t> loadedSound = run(8);
    EXPECT_EQ(engine.frameCounter, straightFrames);
    EXPECT_TRUE(engine.ram == straightRam);
    EXPECT_TRUE(engine.gpu.vram == straightVram);
    EXPECT_TRUE(loadedSound == straightSound);
}

TEST_F(SaveStateTest, HeaderLayoutAndTheFrameCounterOfTheChunk) {
    engine.frameCounter = 7;
    std::vector<uint8_t> image = save();
    ASSERT_EQ(std::memcmp(image.data(), "ZVKSTATE\x01\0\0\0", 12), 0);
    EXPECT_EQ(std::memcmp(image.data() + kEngnAtEmptyDisc, "ENGN", 4), 0);
    EXPECT_EQ(std::memcmp(image.data() + image.size() - 4, "END ", 4), 0);

    // The header's frame counter is informational.
    image[kEngnAtEmptyDisc - 8] = 99;
    engine.frameCounter = 3;
    ASSERT_TRUE(engine.loadState(image, nullptr));
    EXPECT_EQ(engine.frameCounter, 7u);

    engine.discId = "SLUS-09427";
    const std::vector<uint8_t> known = save();
    EXPECT_EQ(std::memcmp(known.data() + 64, "ENGN", 4), 0);
}

TEST_F(SaveStateTest, RefusalsCarryTheirMessagesAndTouchNothing) {
    const std::vector<uint8_t> good = save();
    engine.discId = "SLUS-09427";
    const std::vector<uint8_t> otherDisc = save();
    engine.discId.clear();

    // Copies the good image and overwrites bytes at an offset: 0 is the magic, 8 the version, 20
    // the build string's length and 28 its text.
    auto with = [&](size_t at, std::string_view bytes) {
        std::vector<uint8_t> v = good;
        std::memcpy(v.data() + at, bytes.data(), bytes.size());
        return v;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        std::string message;
    } cases[] = {
        {"empty", {}, "not a Zevrik save state"},
        {"eleven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11), "not a Zevrik save state"},
        {"wrong magic", with(0, "ZVKSTATF"), "not a Zevrik save state"},
        {"version 2", with(8, std::string_view("\x02\0\0\0", 4)), "state format version 2, this build reads 1"},
        {"header cut in the build string", std::vector<uint8_t>(good.begin(), good.begin() + 30),
         "truncated save state header"},
        {"build string length beyond the end", with(20, std::string_view("\xFF\xFF\xFF\xFF\0\0\0\0", 8)),
         "truncated save state header"},
        {"other disc", otherDisc, "state is for disc SLUS-09427, the running disc is (unrecognized)"},
        {"other build", with(28, "0.2.1"),
         "state was made by build 0.2.1-7c31d9e0b4a2, this is build 0.2.0-7c31d9e0b4a2"},
        {"last byte cut", std::vector<uint8_t>(good.begin(), good.end() - 1), "corrupt or truncated save state"},
        {"byte after END", [&] {
             std::vector<uint8_t> v = good;
             v.push_back(0);
             return v;
         }(),
         "corrupt or truncated save state"},
        {"RAM one byte short", with(kEngnAtEmptyDisc + 4, std::string_view("\xFF\xFF\x1F\0\0\0\0\0", 8)),
         "corrupt or truncated save state"},
        {"chunks swapped", [&] {
             std::vector<uint8_t> v = good;
             // std::end of a string literal points past its terminating NUL, so the -1 makes the
             // search match exactly the four tag bytes.
             const auto gpu = std::search(v.begin(), v.end(), std::begin("GPU "), std::end("GPU ") - 1);
             // Renaming GPU to DMA puts chunks out of their expected order, which the loader must
             // reject rather than read as DMA data.
             std::memcpy(&*gpu, "DMA ", 4);
             return v;
         }(),
         "corrupt or truncated save state"},
    };
    // A non-default frame counter makes any partial load visible as a difference in save().
    engine.frameCounter = 5;
    const std::vector<uint8_t> before = save();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a sentinel proves every refusal writes its own message instead of leaving
        // the string as it was.
        std::string error = "untouched";
        EXPECT_FALSE(engine.loadState(c.image, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(save() == before);
    }
}

// Offsets of the image where its structure lies: the header, and each chunk
// tag with the fields right after it (the bulk memories are left out).
std::vector<size_t> structuredOffsets(const std::vector<uint8_t>& image, size_t span) {
    std::vector<size_t> offsets;
    // The whole header before ENGN is structure, whatever its fields.
    for (size_t i = 0; i < kEngnAtEmptyDisc; ++i) offsets.push_back(i);
    auto at = image.begin();
    for (const char* tag : {"ENGN", "SIO0", "CPU ", "GTE ", "GPU ", "DMA ", "CDRM", "XA  ", "MDEC", "SPU ", "BIOS",
                            "PTCH", "RCMP", "END "}) {
        // The search resumes after the previous tag, so tags are expected in this order, and a
        // missing one stops the scan; overlapping spans may list an offset twice, which only
        // weights the random pick.
        at = std::search(at, image.end(), tag, tag + 4);
        if (at == image.end()) break;
        const size_t start = static_cast<size_t>(at - image.begin());
        for (size_t i = start; i < std::min(image.size(), start + span); ++i) offsets.push_back(i);
        ++at;
    }
    return offsets;
}

TEST_F(SaveStateTest, DamagedImagesFailWithAMessageOrLoadButNeverHarm) {
    if (!bootLoop()) GTEST_SKIP() << "guest toolchain not available";
    run(3);
    const std::vector<uint8_t> good = save();
    const std::vector<size_t> offsets = structuredOffsets(good, 300);
    // Prefixes only, since several messages end with values such as versions, disc ids or builds.
    const std::string messages[] = {"not a Zevrik save state", "state format version ", "truncated save state header",
                                    "state is for disc ", "state was made by build ",
                                    "corrupt or truncated save state"};
    auto check = [&](const std::vector<uint8_t>& image, const std::string& what, bool runAfter) {
        SCOPED_TRACE(what);
        std::string error;
        testing::internal::CaptureStdout();
        const bool loaded = engine.loadState(image, &error);
        testing::internal::GetCapturedStdout();
        if (!loaded) {
            EXPECT_TRUE(std::any_of(std::begin(messages), std::end(messages),
                                    [&](const std::string& m) { return error.rfind(m, 0) == 0; }))
                << error;
            // A refused image must leave the machine exactly as it was before the attempt.
            EXPECT_TRUE(save() == good);
        }
        // Whatever happened, the machine runs on and goes back to the good state.
        if (runAfter) run(1);
        // Reloading the good image each time makes every case start from the same state, and it
        // must always succeed.
        ASSERT_TRUE(engine.loadState(good, &error)) << error;
    };

    // Cut in the header, at and just after every chunk tag, and at a spread
    // of other places.
    std::vector<size_t> cuts = structuredOffsets(good, 9);
    // A step of size/37 gives about 37 cuts spread evenly over the image.
    for (size_t cut = 0; cut < good.size(); cut += good.size() / 37) cuts.push_back(cut);
    for (size_t cut : cuts) {
        // A cut at the full size would be the good image itself, not damage.
        if (cut >= good.size()) continue;
        // Truncated images are not run, since only the refusal path is of interest for them.
        check(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), "cut at " + std::to_string(cut), false);
    }

    // A fixed seed makes the same flips every run, so a failure can be reproduced from the trace.
    std::mt19937 random(20240611);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> image = good;
        std::string what = "flips";
        // One to three flipped bits per image, cycling with i.
        for (int k = 0; k < 1 + i % 3; ++k) {
            const size_t at = offsets[random() % offsets.size()];
            // Flips a single random bit at an offset inside the structure.
            image[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            what += " " + std::to_string(at);
        }
        check(image, what, true);
    }
}

TEST_F(SaveStateTest, PatchCountsFollowTheStatesPatchList) {
    GameplayPatch a{"speed", 0x80010000, 0, {}, 0x80010010, {1, 2}};
    GameplayPatch b{"files", 0x80020000, 1, {{0x80020004, {9}}}, 0x80020008, {3}};
    engine.patches = {a, b};
    engine.patchAppliedCounts = {3, 1};
    engine.patchMismatchCounts = {0, 2};
    const std::vector<uint8_t> withPatches = save();

    // The same list, expected runs and flags aside: counts restored quietly.
    engine.patches[1].watchNonZero = 0;
    engine.patches[1].expected.clear();
    engine.patchAppliedCounts = {0, 0};
    engine.patchMismatchCounts = {0, 0};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.loadState(withPatches, nullptr));
    // A matching list loads without any STATE message.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("STATE"), std::string::npos);
    EXPECT_EQ(engine.patchAppliedCounts, (std::vector<uint64_t>{3, 1}));
    EXPECT_EQ(engine.patchMismatchCounts, (std::vector<uint64_t>{0, 2}));

    // A run without patches keeps its empty counts, with one warning.
    engine.patches.clear();
    engine.patchAppliedCounts.clear();
    engine.patchMismatchCounts.clear();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.loadState(withPatches, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "gameplay patches / file mods differ from the state's; the current ones stay active"),
              std::string::npos);
    // With a differing list, the state's counts are not taken over, since they would not match the
    // active patches.
    EXPECT_TRUE(engine.patchAppliedCounts.empty());

    // The same list with counts of the wrong length is damage, not counts to
    // take over: the patch code indexes them by patch.
    engine.patches = {a, b};
    // Counts of lengths 1 and 3 against two patches are saved, to see that the loader checks their
    // length against the list.
    engine.patchAppliedCounts = {7};
    engine.patchMismatchCounts = {0, 0, 0};
    const std::vector<uint8_t> damaged = save();
    engine.patchAppliedCounts = {0, 0};
    engine.patchMismatchCounts = {0, 0};
    std::string error;
    EXPECT_FALSE(engine.loadState(damaged, &error));
    EXPECT_EQ(error, "corrupt or truncated save state");
    // The refused load must leave the current counts untouched.
    EXPECT_EQ(engine.patchAppliedCounts, (std::vector<uint64_t>{0, 0}));
}

TEST_F(SaveStateTest, EmptyCardSlotsLoadIntoARunWithCards) {
    const std::vector<uint8_t> noCards = save();
    MemoryCard first, second;
    first.image[200] = 0x5A;
    engine.memoryCards[0] = &first;
    engine.memoryCards[1] = &second;
    const std::vector<uint8_t> image0(first.image.begin(), first.image.end());
    std::string error;
    EXPECT_TRUE(engine.loadState(noCards, &error)) << error;
    // A state saved without cards must not overwrite the cards now inserted.
    EXPECT_TRUE(std::equal(image0.begin(), image0.end(), first.image.begin()));
    const std::vector<uint8_t> withCards = save();
    engine.memoryCards[0] = engine.memoryCards[1] = nullptr;
    // The reverse must load too: a state saved with cards goes into a run with empty slots.
    EXPECT_TRUE(engine.loadState(withCards, &error)) << error;
}

TEST_F(SaveStateTest, AnOverlongPadFifoIsDamage) {
    std::vector<uint8_t> image = save();
    // The SIO0 chunk: tag, four u32, two u8, one u32, then the FIFO's count.
    const auto sio0 = std::search(image.begin(), image.end(), std::begin("SIO0"), std::end("SIO0") - 1);
    ASSERT_NE(sio0, image.end());
    // Skips the tag (4), the four u32 (16), the two u8 (2) and the u32 (4), landing on the FIFO's
    // count.
    const size_t countAt = static_cast<size_t>(sio0 - image.begin()) + 4 + 16 + 2 + 4;
    ASSERT_EQ(image[countAt], 0);
    // Nine entries is one more than the eight the FIFO holds; the nine 0xFF bytes are inserted
    // after the eight-byte count field so the image stays consistent in length.
    image[countAt] = 9;
    image.insert(image.begin() + static_cast<long>(countAt) + 8, 9, uint8_t{0xFF});
    std::string error;
    EXPECT_FALSE(engine.loadState(image, &error));
    EXPECT_EQ(error, "corrupt or truncated save state");
    // The refused load leaves the pad FIFO empty, as it was before.
    EXPECT_TRUE(engine.sio0RxFifo.empty());
}

}  // namespace
}  // namespace zevrik::test
