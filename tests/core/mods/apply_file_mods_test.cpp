// File mods applied to a booted test disc: the disc carries a known edition's
// boot file name (so it is recognised) and a FILEPOS.DAT table made here.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>

#include "core/disc/known_discs.h"
#include "core/engine/engine.h"
#include "core/mods/file_redirect.h"
#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

using Sector = std::array<uint8_t, hw::kRawSectorSize>;

std::vector<uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

class ApplyFileModsTest : public ::testing::Test {
protected:
    // The Engine is a shared singleton, so each test detaches the CD-ROM, override and disc ID
    // before and after itself. Otherwise state from one test would reach the next.
    Engine& engine = Engine::instance();
    test::TempDir dir;

    void SetUp() override { detach(); }
    void TearDown() override {
        detach();
        engine.disc.close();
    }
    void detach() {
        engine.sectorSourceOverride = nullptr;
        engine.cdrom.reset();
        engine.discId.clear();
    }

    // Makes a raw Mode 2 disc of `files`, opens it and identifies it the way
    // a boot does, and gives the Engine a CD-ROM controller reading the disc.
    void boot(const std::map<std::string, std::vector<uint8_t>>& files) {
        const fs::path src = dir / "disc";
        for (const auto& [name, bytes] : files) {
            // The folder is created only inside the loop, so every case passes at least one file.
            fs::create_directories(src);
            test::writeFile(src / name, bytes);
        }
        const fs::path image = dir / "disc.bin";
        std::string output;
        // stderr is merged into output so a failing mkdisc.py run shows its message.
        const std::string command = "python3 '" + std::string(ZEVRIK_TOOLS_DIR) + "/mkdisc.py' --src '" +
                                    src.string() + "' --format mode2 '" + image.string() + "' 2>&1";
        ASSERT_EQ(test::runCommand(command, &output), 0) << output;
        ASSERT_TRUE(engine.disc.openImage(image.string()));
        // The serial comes from the boot file's name: SLUS_094.27 is identified as SLUS-09427
        // below.
        engine.discId = identifyDisc(engine.disc.bootExecutablePath()).serial;
        // The controller first reads the plain disc source; applyFileMods is what may put a
        // redirect in between.
        engine.cdrom = std::make_unique<CdromController>(&engine.discSectorSource);
    }

    fs::path addModFile(const std::string& mod, const std::string& name, const std::vector<uint8_t>& bytes) {
        // Mods live at mods/<mod>/files/<name>.
        const fs::path file = dir / "mods" / mod / "files" / name;
        fs::create_directories(file.parent_path());
        test::writeFile(file, bytes);
        return file;
    }

    std::string mods() const { return (dir / "mods").string(); }
};

// FILEPOS.DAT with `count` entries: entry i at LBA 500 + i, size 64 + i.
std::vector<uint8_t> filepos(uint32_t count) {
    // Each entry is 8 bytes: a little-endian LBA followed by a size.
    std::vector<uint8_t> table;
    for (uint32_t i = 0; i < count; ++i) {
        appendLe32(table, 500 + i);
        appendLe32(table, 64 + i);
    }
    return table;
}

TEST_F(ApplyFileModsTest, InstallsTheRedirectInFrontOfTheDisc) {
    const std::vector<uint8_t> table = filepos(8);
    boot({{"SLUS_094.27", textBytes("boot")}, {"FILEPOS.DAT", table}});
    ASSERT_EQ(engine.discId, "SLUS-09427");
    std::vector<uint8_t> replacement(5000);
    // A non-repeating byte pattern makes a misplaced sector show up as a mismatch.
    for (size_t i = 0; i < replacement.size(); ++i) replacement[i] = static_cast<uint8_t>(i * 7 + 3);
    addModFile("m", "F0002.BIN", replacement);

    FileRedirect redirect;
    test::LogCapture log;
    const std::vector<GameplayPatch> patches = applyFileMods(engine, redirect, mods());
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].name, "file F2 (m)");
    // The patch expects entry 2 unchanged: bytes 16-23 of the table, at LBA 502 with size 66.
    EXPECT_EQ(patches[0].expected[0].bytes, std::vector<uint8_t>(table.begin() + 16, table.begin() + 24));
    // The expected address plus 16 for entry 2 plus 4 for its second word, the size.
    EXPECT_EQ(patches[0].watchAddress, 0x80085068u + 16 + 4);
    // The redirect is chained in three places: it wraps the disc source, becomes the Engine
    // override and is what the controller reads.
    EXPECT_EQ(redirect.underlying, &engine.discSectorSource);
    EXPECT_EQ(engine.sectorSourceOverride, &redirect);
    EXPECT_EQ(engine.cdrom->source, &redirect);
    EXPECT_NE(log.text().find("[FILEMODS] mod m F2: 5000 B at virtual LBA 393216"), std::string::npos);

    // The disc's own sectors pass through unchanged; the virtual ones carry
    // the replacement file.
    Sector viaRedirect, direct;
    // These are sample disc sectors; 16 is where the volume descriptors start.
    for (uint32_t lba : {0u, 16u, 20u}) {
        ASSERT_TRUE(engine.cdrom->source->read(lba, viaRedirect.data()));
        ASSERT_TRUE(engine.disc.readRawSector(lba, direct.data()));
        EXPECT_EQ(viaRedirect, direct) << lba;
    }
    // Virtual LBA 0x60000 is 393216, as logged. 5000 bytes span three sectors of 2048, 2048 and
    // 904 bytes, each placed after the 24-byte raw header.
    for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(engine.cdrom->source->read(0x60000 + k, viaRedirect.data()));
        const size_t length = std::min<size_t>(2048, replacement.size() - k * 2048);
        EXPECT_TRUE(std::equal(replacement.begin() + k * 2048, replacement.begin() + k * 2048 + length,
                               viaRedirect.begin() + 24))
            << k;
    }
}

TEST_F(ApplyFileModsTest, NothingIsInstalledWhenNothingIsPlaced) {
    struct Case {
        std::map<std::string, std::vector<uint8_t>> disc;
        bool withMod;
        const char* message;  // null: no message at all
    };
    // In order: no mod at all (silent), no FILEPOS.DAT, an empty table without entry 2, a
    // recognised edition with no known table address, and an unrecognised boot file.
    const std::vector<Case> cases = {
        {{{"SLUS_094.27", textBytes("boot")}, {"FILEPOS.DAT", filepos(4)}}, false, nullptr},
        {{{"SLUS_094.27", textBytes("boot")}}, true, "no FILEPOS.DAT on this disc, 1 file mod(s) skipped"},
        {{{"SLUS_094.27", textBytes("boot")}, {"FILEPOS.DAT", {}}}, true, "mod m F2: no such file on this disc, skipped"},
        {{{"SLPS_095.63", textBytes("boot")}, {"FILEPOS.DAT", filepos(4)}}, true,
         "disc SLPS-09563: FILEPOS table address unknown, 1 file mod(s) skipped"},
        {{{"OTHER.EXE", textBytes("boot")}, {"FILEPOS.DAT", filepos(4)}}, true,
         "disc (unrecognized): FILEPOS table address unknown, 1 file mod(s) skipped"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        // Disc and mod folders are wiped for each case so files from earlier cases cannot leak in.
        fs::remove_all(dir / "disc");
        fs::remove_all(dir / "mods");
        boot(cases[k].disc);
        if (cases[k].withMod) addModFile("m", "F0002.BIN", textBytes("new"));
        FileRedirect redirect;
        test::LogCapture log;
        EXPECT_TRUE(applyFileMods(engine, redirect, mods()).empty());
        EXPECT_EQ(engine.sectorSourceOverride, nullptr);
        EXPECT_EQ(engine.cdrom->source, &engine.discSectorSource);
        EXPECT_EQ(redirect.underlying, nullptr);
        if (cases[k].message) {
            // The full warning line, prefix and newline included, must appear exactly once.
            EXPECT_EQ(log.count(std::string("[WARN ] [FILEMODS] ") + cases[k].message + "\n"), 1u) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
        engine.disc.close();
    }
}

}  // namespace
}  // namespace zevrik
