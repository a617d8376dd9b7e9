// File mods and the text speed seen from the game's side: a disc booted under
// a known edition's boot name, the patches built the way the front ends
// build them, and a guest program that stores the text-speed word and a
// FILEPOS entry and then loads that file through the CD-ROM registers.
#include <gtest/gtest.h>

#include <cstring>

#include "core/disc/disc_fixture.h"
#include "core/mods/file_mods.h"
#include "core/mods/file_redirect.h"
#include "core/mods/text_speed.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

namespace fs = std::filesystem;

// Where the program's FILEPOS entry 2 points on the disc, and what it loads.
constexpr uint32_t kFileLba = 502;
constexpr uint32_t kFileSize = 66;
constexpr uint32_t kLoadBuffer = 0x80100000;

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) >> 3 ^ i);
    return bytes;
}

// Raw Mode 2 Form 1 sectors holding `data` (mkdisc writes the addresses).
std::vector<uint8_t> rawDataSectors(const std::vector<uint8_t>& data) {
    const size_t count = (data.size() + 2047) / 2048;
    std::vector<uint8_t> raw(count * 2352, 0);
    for (size_t s = 0; s < count; ++s) {
        uint8_t* sector = raw.data() + s * 2352;
        sector[15] = 2;
        sector[18] = sector[22] = 0x08;
        const size_t n = std::min<size_t>(2048, data.size() - s * 2048);
        std::memcpy(sector + 24, data.data() + s * 2048, n);
    }
    return raw;
}

class EngineFileModsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine.init(EngineConfig{});  // with the HLE kernel
    }
    void TearDown() override {
        engine.setPatches({});
        engine.sectorSourceOverride = nullptr;
        engine.reset();
        engine.disc.close();
        engine.discId.clear();
        EngineTest::TearDown();
    }

    // A raw disc recognised as SLUS-09427 whose boot file is the guest
    // program; FILEPOS.DAT gives file i at LBA 500 + i with 64 + i bytes, and
    // file 2's own bytes lie at its LBA.
    std::string makeDisc() {
        std::vector<uint8_t> filepos;
        for (uint32_t i = 0; i < 8; ++i) {
            appendLe32(filepos, 500 + i);
            appendLe32(filepos, 64 + i);
        }
        writeTree(dir / "src", {{"SLUS_094.27", readFile(guestProgram("filemods_read"))}, {"FILEPOS.DAT", filepos}});
        writeFile(dir / "file2.raw", rawDataSectors(discFile));
        const std::string image = (dir / "disc.bin").string();
        std::string output;
        EXPECT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", "--place",
                          std::to_string(kFileLba) + ":" + (dir / "file2.raw").string(), image},
                         &output),
                  0)
            << output;
        return image;
    }

    TempDir dir;
    const std::vector<uint8_t> discFile = pattern(kFileSize, 7);
};

TEST_F(EngineFileModsTest, GameLoadsTheReplacementFileAtTheRequestedTextSpeed) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const std::vector<uint8_t> replacement = pattern(3000, 99);  // two sectors, the second partly filled
    const std::string disc = makeDisc();

    struct Case {
        const char* name;
        const char* modSpeed;  // the mod's "text_speed", or null for no mods folder
        const char* setting;   // the player's setting, empty for none
        uint32_t speedWord;
        bool redirected;
    };
    const Case cases[] = {
        {"no mods", nullptr, "", 3, false},
        {"mod asks fast", "fast", "", 1, true},
        {"setting instant over the mod", "fast", "instant", 0, true},
        {"setting fast, mod normal", "normal", "FAST", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mods = dir / "mods" / c.name;
        if (c.modSpeed) {
            writeTree(mods / "speedy", {{"manifest.json", bytesOf(std::string("{\"gameplay\":{\"text_speed\":\"") +
                                                                  c.modSpeed + "\"}}")},
                                        {"files/F0002.BIN", replacement}});
        }

        FileRedirect redirect;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.bootDisc(disc));
        ASSERT_EQ(engine.discId, "SLUS-09427");
        // The player's order: the mods' speed, the setting over it, the
        // text-speed patches in front of the file-mod patches.
        TextSpeed speed = c.modSpeed ? readModTextSpeed(mods.string(), engine.discId) : TextSpeed::Normal;
        if (*c.setting) {
            EXPECT_TRUE(parseTextSpeed(c.setting, speed));
        }
        std::vector<GameplayPatch> patches = buildTextSpeedPatches(engine.discId, speed);
        if (c.modSpeed) {
            std::vector<GameplayPatch> fileMods = applyFileMods(engine, redirect, mods.string());
            patches.insert(patches.end(), fileMods.begin(), fileMods.end());
        }
        engine.setPatches(std::move(patches));
        const bool done = runUntilDone(30);
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(done) << log;

        const std::vector<uint8_t>& expected = c.redirected ? replacement : discFile;
        EXPECT_EQ(result(2), c.speedWord);
        EXPECT_EQ(result(3), c.redirected ? kVirtualLbaBase : kFileLba);
        EXPECT_EQ(result(4), expected.size());
        EXPECT_EQ(result(5), (expected.size() + 2047) / 2048) << "sectors read";
        EXPECT_EQ(result(6), 0u) << "interrupt sequence, first unexpected flags 0x" << std::hex << result(6);
        EXPECT_EQ(std::memcmp(engine.ram.data() + (kLoadBuffer & Engine::kRamMask), expected.data(), expected.size()),
                  0);
        if (c.redirected) {
            // The rest of the last sector is zero on the virtual disc.
            const uint32_t end = (kLoadBuffer & Engine::kRamMask) + static_cast<uint32_t>(expected.size());
            EXPECT_TRUE(std::all_of(engine.ram.begin() + end, engine.ram.begin() + (kLoadBuffer & Engine::kRamMask) +
                                                                   4096,
                                    [](uint8_t b) { return b == 0; }));
        }
        engine.setPatches({});
        engine.sectorSourceOverride = nullptr;
    }
}

}  // namespace
}  // namespace zevrik::test
