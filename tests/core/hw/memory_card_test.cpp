/*
 * Checks the emulated memory card through the same calls the console and the frontend make. The
 * protocol tests feed a card one host byte at a time through transfer and compare every answer and
 * acknowledge with hand-built expectations. Other tests cover the frame store (writeFrame, with
 * its dirty and flag effects), binding to a raw image file (open, writeCardFile and the ".tmp"
 * file beside it) and saving and loading the protocol state with serialize. The helpers below
 * build host byte sequences and compute the checksums the card is expected to send or accept.
 */
#include "core/hw/memory_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "core/hw/state_io.h"
#include "support/odd_files.h"
#include "support/replace_cases.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// What the card answered to each host byte: the response and the acknowledge.
struct Answers {
    // Index i of both vectors belongs to host byte i, so a test can compare whole sessions at
    // once.
    std::vector<uint8_t> bytes;
    std::vector<bool> acks;
};

// One selection as the SIO0 port runs it: step reset, then every byte.
Answers session(MemoryCard& card, const std::vector<uint8_t>& host) {
    Answers out;
    // A selection always begins at step 0; without this reset a card left ignoring or in the
    // middle of a command would carry that into the next session.
    card.step = 0;
    for (uint8_t b : host) {
        uint8_t r = 0;
        out.acks.push_back(card.transfer(b, r));
        out.bytes.push_back(r);
    }
    return out;
}

// Address byte 0x81, command 'R', two zero bytes, then the frame number high byte first; the 134
// zero bytes clock out the card's 2 confirm bytes, 2 address bytes, 128 data bytes, checksum and
// end byte.
std::vector<uint8_t> readCommand(uint16_t frame) {
    std::vector<uint8_t> host = {0x81, 'R', 0x00, 0x00, uint8_t(frame >> 8), uint8_t(frame & 0xFF)};
    host.resize(host.size() + 134, 0x00);
    return host;
}

// The six header bytes, 128 data bytes and the checksum, then three zero bytes during which the
// card sends its two confirm bytes and the end byte: 138 bytes in all.
std::vector<uint8_t> writeCommand(uint16_t frame, const std::vector<uint8_t>& data, uint8_t checksum) {
    std::vector<uint8_t> host = {0x81, 'W', 0x00, 0x00, uint8_t(frame >> 8), uint8_t(frame & 0xFF)};
    host.insert(host.end(), data.begin(), data.end());
    host.push_back(checksum);
    host.insert(host.end(), {0x00, 0x00, 0x00});
    return host;
}

// XOR of the frame's high byte, its low byte and every data byte; for frame 0x0123 the fold starts
// at 0x01 ^ 0x23 = 0x22.
uint8_t frameChecksum(uint16_t frame, const std::vector<uint8_t>& data) {
    return std::accumulate(data.begin(), data.end(), uint8_t((frame >> 8) ^ (frame & 0xFF)),
                           [](uint8_t a, uint8_t b) { return uint8_t(a ^ b); });
}

// Byte i is seed + 7 * i modulo 256; 7 is odd, so the 128 bytes of a frame all differ and a
// shifted or misplaced copy shows up.
std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> data(MemoryCard::kFrameSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(seed + i * 7);
    return data;
}

// Reads straight from image at frame * kFrameSize with no range check, so callers pass only
// numbers below 1024.
std::vector<uint8_t> frameOf(const MemoryCard& card, uint32_t frame) {
    const auto begin = card.image.begin() + frame * MemoryCard::kFrameSize;
    return std::vector<uint8_t>(begin, begin + MemoryCard::kFrameSize);
}

TEST(MemoryCardProtocolTest, ReadSessionSendsTheFrameWithChecksumAndEndByte) {
    MemoryCard card;
    const std::vector<uint8_t> data = pattern(3);
    card.writeFrame(0x0123, std::span<const uint8_t, 128>(data.data(), 128));
    // A nonzero flag makes the second answer byte show that the card reports FLAG.
    card.flag = 0x08;

    const Answers a = session(card, readCommand(0x0123));
    // Address byte answered with 0xFF, then FLAG, the two ID bytes, the two address bytes answered
    // one byte late (0x00, then the high byte 0x01), the confirm bytes 0x5C 0x5D and the confirmed
    // address 0x01 0x23.
    std::vector<uint8_t> expected = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01, 0x5C, 0x5D, 0x01, 0x23};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.push_back(frameChecksum(0x0123, data));
    expected.push_back('G');
    EXPECT_EQ(a.bytes, expected);

    // Every byte is acknowledged except the end byte, which ends the selection.
    std::vector<bool> acks(a.acks.size(), true);
    acks.back() = false;
    EXPECT_EQ(a.acks, acks);

    // Bytes past the end byte are ignored.
    uint8_t r = 0;
    EXPECT_FALSE(card.transfer(0x00, r));
    EXPECT_EQ(r, 0xFF);
}

TEST(MemoryCardProtocolTest, WriteSessionEchoesAndStoresTheFrame) {
    MemoryCard card;
    // Cleared first so the check after the session sees the effect of this one write alone.
    card.dirty = 0;
    const std::vector<uint8_t> data = pattern(0x40);
    const uint8_t sum = frameChecksum(0x03FF, data);
    const std::vector<uint8_t> host = writeCommand(0x03FF, data, sum);

    const Answers a = session(card, host);
    std::vector<uint8_t> expected = {0xFF, 0x08, 0x5A, 0x5D, 0x00};
    // From the low address byte on, the card answers with the byte before.
    expected.insert(expected.end(), host.begin() + 4, host.begin() + 4 + 1 + 128 + 1);
    // The three trailing host bytes get the confirm bytes 0x5C 0x5D and then the end byte 'G'; the
    // checksum byte itself was answered with the last data byte.
    expected.insert(expected.end(), {0x5C, 0x5D, 'G'});
    EXPECT_EQ(a.bytes, expected);
    std::vector<bool> acks(a.acks.size(), true);
    acks.back() = false;
    EXPECT_EQ(a.acks, acks);

    EXPECT_EQ(frameOf(card, 0x03FF), data);
    EXPECT_EQ(card.dirty, 1);
    EXPECT_EQ(card.flag, 0x00);
    // The next command reports the cleared FLAG bit.
    EXPECT_EQ(session(card, readCommand(0)).bytes[1], 0x00);
}

TEST(MemoryCardProtocolTest, WriteEndings) {
    const std::vector<uint8_t> data = pattern(9);
    struct Case {
        const char* name;
        uint16_t frame;
        bool goodChecksum;
        bool sameData;  // the frame already holds `data`
        uint8_t end;
        bool changed;
        uint8_t flagAfter;
    };
    // Frame 0x0400 is 1024, one past the last frame of a 131072-byte card; unlike writeFrame, the
    // protocol write refuses it rather than masking it. Identical data still ends with 'G' and
    // clears FLAG but leaves the image and dirty alone.
    const Case cases[] = {
        {"bad checksum", 5, false, false, 'N', false, 0x08},
        {"identical data", 5, true, true, 'G', false, 0x00},
        {"frame out of range", 0x0400, true, false, 0xFF, false, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryCard card;
        if (c.sameData) card.writeFrame(c.frame, std::span<const uint8_t, 128>(data.data(), 128));
        card.flag = 0x08;
        card.dirty = 0;
        const std::vector<uint8_t> before = card.image;
        // Flipping the low bit guarantees a checksum mismatch for the "bad checksum" case.
        const uint8_t sum = frameChecksum(c.frame, data) ^ (c.goodChecksum ? 0 : 1);
        const Answers a = session(card, writeCommand(c.frame, data, sum));
        EXPECT_EQ(a.bytes.back(), c.end);
        EXPECT_FALSE(a.acks.back());
        EXPECT_EQ(card.image == before, !c.changed);
        EXPECT_EQ(card.dirty, 0);
        EXPECT_EQ(card.flag, c.flagAfter);
    }
}

TEST(MemoryCardProtocolTest, StatusSession) {
    MemoryCard card;
    const Answers a = session(card, std::vector<uint8_t>{0x81, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // After the ID and confirm bytes the card sends 0x04 0x00 0x00 0x80; the byte answered with
    // 0x80 is not acknowledged, and the extra host byte after it gets 0xFF.
    EXPECT_EQ(a.bytes, (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x5C, 0x5D, 0x04, 0x00, 0x00, 0x80, 0xFF}));
    EXPECT_EQ(a.acks, (std::vector<bool>{true, true, true, true, true, true, true, true, true, false, false}));
}

TEST(MemoryCardProtocolTest, ReadOfFrameOutOfRangeStopsAtTheConfirmedAddress) {
    MemoryCard card;
    const Answers a = session(card, readCommand(0x0400));
    // The high address byte 0x04 is echoed at index 5; for a frame past the end the confirmed
    // address comes back as 0xFF 0xFF, only the first of which is acknowledged.
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin(), a.bytes.begin() + 10),
              (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x04, 0x5C, 0x5D, 0xFF, 0xFF}));
    EXPECT_TRUE(a.acks[8]);
    EXPECT_FALSE(a.acks[9]);
    for (size_t i = 10; i < a.bytes.size(); ++i) {
        EXPECT_EQ(a.bytes[i], 0xFF);
        EXPECT_FALSE(a.acks[i]);
    }
}

TEST(MemoryCardProtocolTest, ProtocolBreaksSilenceTheCardUntilTheNextSelection) {
    const std::vector<std::vector<uint8_t>> breaks = {
        {0x01, 0x81, 'R'},  // first byte not 0x81
        {0x81, 'X', 0x81},  // unknown command
    };
    for (const auto& host : breaks) {
        MemoryCard card;
        const Answers a = session(card, host);
        EXPECT_EQ(a.bytes.back(), 0xFF);
        EXPECT_FALSE(a.acks.back());
        // A break leaves the card ignoring bytes for the rest of the selection, as the last 0xFF
        // unacknowledged answer shows.
        EXPECT_EQ(card.step, MemoryCard::kStepIgnoring);
        // A new selection starts over.
        EXPECT_EQ(session(card, {0x81, 'S', 0}).acks, (std::vector<bool>{true, true, true}));
    }
}

TEST(MemoryCardTest, WriteFrameMasksTheNumberAndComparesBeforeCopying) {
    MemoryCard card;
    card.dirty = 0;
    const std::vector<uint8_t> data = pattern(1);
    const std::span<const uint8_t, 128> bytes(data.data(), 128);
    // 0x0400 + 70 lands on frame 70 because only the low ten bits of the number are used (0x446 &
    // 0x3FF = 70); a changed frame gives a nonzero result.
    EXPECT_NE(card.writeFrame(0x0400 + 70, bytes), 0);
    EXPECT_EQ(frameOf(card, 70), data);
    EXPECT_EQ(card.dirty, 1);
    EXPECT_EQ(card.flag, 0x00);

    card.dirty = 0;
    card.flag = 0x08;
    // Writing the same bytes again returns 0 and leaves dirty at 0, yet still clears FLAG.
    EXPECT_EQ(card.writeFrame(70, bytes), 0);
    EXPECT_EQ(card.dirty, 0);
    EXPECT_EQ(card.flag, 0x00);
}

// An independent check of the blank card: the directory structure a console
// expects, read by a small python program from the written file.
TEST(MemoryCardFileTest, MissingFileIsCreatedAsAFormattedBlankCard) {
    TempDir dir;
    const std::string path = (dir / "card1.mcd").string();
    MemoryCard card;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(card.open(path, &error)) << error;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[MEMCARD] created and formatted " + path), std::string::npos) << log;
    EXPECT_EQ(card.path, path);
    // The new blank image has already been written to disk, so the card starts clean.
    EXPECT_EQ(card.dirty, 0);
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    const std::vector<uint8_t> file = readFile(path);
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ(file, card.image);
    // These are frame checksums: 'M' ^ 'C' = 0x4E ^ ... folded gives 0x0E for frame 0, 0xA0 ^ 0xFF
    // ^ 0xFF = 0xA0 for frames 1 to 15, and six 0xFF bytes fold to 0x00 for frame 16.
    EXPECT_EQ(file[127], 0x0E);
    EXPECT_EQ(file[1 * 128 + 127], 0xA0);
    EXPECT_EQ(file[16 * 128 + 127], 0x00);

    // Frames 0 to 35 carry an XOR checksum in byte 127; frames 1 to 15 and 16 to 35 have fixed
    // patterns, frames 36 to 62 are all 0xFF, frame 63 repeats frame 0 and every byte from frame
    // 64 on is zero.
    const char* check = R"(
import sys, functools, operator
d = open(sys.argv[1], 'rb').read()
assert len(d) == 131072
fr = [d[i*128:(i+1)*128] for i in range(1024)]
xor = lambda b: functools.reduce(operator.xor, b, 0)
assert fr[0][:2] == b'MC' and fr[0][2:127] == bytes(125)
for i in range(36):
    assert xor(fr[i][:127]) == fr[i][127], i
for i in range(1, 16):
    assert fr[i][0] == 0xA0 and fr[i][8:10] == b'\xff\xff', i
    assert fr[i][1:8] == bytes(7) and fr[i][10:127] == bytes(117), i
for i in range(16, 36):
    assert fr[i][:4] == b'\xff' * 4 and fr[i][8:10] == b'\xff\xff', i
    assert fr[i][4:8] == bytes(4) and fr[i][10:127] == bytes(117), i
for i in range(36, 63):
    assert fr[i] == b'\xff' * 128, i
assert fr[63] == fr[0]
assert d[64*128:] == bytes(960*128)
print('ok')
)";
    std::string out;
    // A nonzero exit status means an assertion failed, and its output is shown with the failure.
    ASSERT_EQ(test::runPython(check, {path}, &out), 0) << out;
}

TEST(MemoryCardFileTest, LoadsAnExistingImageAndWritesBackThroughTmp) {
    TempDir dir;
    const std::string path = (dir / "card.mcd").string();
    std::vector<uint8_t> stored(131072);
    // Values cycle with a stride of 13 so that a load at a wrong offset would not match.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = uint8_t(i * 13 + 5);
    writeFile(path, stored);

    MemoryCard card;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(card.open(path, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[MEMCARD] loaded " + path), std::string::npos);
    EXPECT_EQ(card.image, stored);
    EXPECT_EQ(card.dirty, 0);
    // Loading an image leaves dirty at 0 and FLAG at 0x08, the value it reports until a successful
    // write clears it.
    EXPECT_EQ(card.flag, 0x08);

    // Clean: nothing is written.
    fs::remove(path);
    // A clean card returns true without touching the disk, so the removed file is not recreated.
    EXPECT_TRUE(card.writeCardFile());
    EXPECT_FALSE(fs::exists(path));
    writeFile(path, stored);

    const std::vector<uint8_t> data = pattern(0x77);
    card.writeFrame(512, std::span<const uint8_t, 128>(data.data(), 128));
    // A stale ".tmp" with other content must be overwritten and then renamed away.
    writeFile(path + ".tmp", std::string("old leftover"));
    EXPECT_TRUE(card.writeCardFile());
    EXPECT_EQ(card.dirty, 0);
    EXPECT_EQ(readFile(path), card.image);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(MemoryCardFileTest, OpenFailuresLeaveTheCardAndTheFilesAlone) {
    TempDir dir;
    const std::string wrongSize = (dir / "big.mcd").string();
    writeFile(wrongSize, std::vector<uint8_t>(131073, 0x55));
    const std::string leftover = (dir / "gone.mcd").string();
    writeFile(leftover + ".tmp", std::vector<uint8_t>(131072, 0x66));
    const std::string folder = (dir / "folder.mcd").string();
    // The parent folder does not exist: open tries to create a new card through the ".tmp" path,
    // fails there, and never creates the folder.
    const std::string noFolder = (dir / "missing" / "card.mcd").string();

    struct Case {
        std::string path;
        std::string error;
        bool reasonFollows = false;
    };
    std::vector<Case> cases = {
        {wrongSize, wrongSize + ": 131073 bytes, a raw card image has 131072"},
        {leftover, leftover + " is missing but " + leftover + ".tmp exists (interrupted write?): rename it to use it"},
        {noFolder, "cannot create " + noFolder + ": " + noFolder + ".tmp: ", true},  // then the system's reason
    };
    // A folder, a pipe, a device or a socket is refused without waiting and
    // says why.
    for (const test::OddFileCase& odd : test::oddFileCases()) {
        const std::string path = (dir / (std::string(odd.name) + ".mcd")).string();
        test::makeOddFile(path, odd.kind);
        cases.push_back({path, "cannot read " + path + ": not a regular file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MemoryCard card;
        const std::vector<uint8_t> blank = card.image;
        std::string error;
        EXPECT_FALSE(card.open(c.path, &error));
        // For the "cannot create" case only the prefix is fixed, because the system's reason
        // follows it.
        EXPECT_EQ(c.reasonFollows ? error.substr(0, c.error.size()) : error, c.error);
        EXPECT_TRUE(!c.reasonFollows || error.size() > c.error.size()) << error;
        // A null error pointer is accepted and the open still fails.
        EXPECT_FALSE(card.open(c.path, nullptr));
        // The card stays unbound, so a caller that goes on with it anyway
        // never writes its blank image over the user's file.
        EXPECT_TRUE(card.path.empty());
        EXPECT_EQ(card.image, blank);
        // An unbound card returns true from writeCardFile without writing, which the file checks
        // after the loop confirm.
        EXPECT_TRUE(card.writeCardFile());
    }
    EXPECT_EQ(readFile(wrongSize), std::vector<uint8_t>(131073, 0x55));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(readFile(leftover + ".tmp"), std::vector<uint8_t>(131072, 0x66));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The leftover of an interrupted write through a link lies beside the file
// the link leads to: that is where it is looked for, and it is never touched.
TEST(MemoryCardFileTest, ALinkedCardLooksForTheLeftoverBesideTheFileItLeadsTo) {
    TempDir dir;
    const fs::path target = dir / "other" / "card.mcd";
    fs::create_directories(target.parent_path());
    const std::string link = (dir / "card1.mcd").string();
    // The link target is relative, so it resolves against the link's own folder, giving
    // dir/other/card.mcd.
    fs::create_symlink(fs::path("other") / "card.mcd", link);
    const std::string leftover = target.string() + ".tmp";
    writeFile(leftover, std::vector<uint8_t>(131072, 0x77));

    MemoryCard card;
    std::string error;
    EXPECT_FALSE(card.open(link, &error));
    EXPECT_EQ(error, link + " is missing but " + leftover + " exists (interrupted write?): rename it to use it");
    EXPECT_EQ(readFile(leftover), std::vector<uint8_t>(131072, 0x77));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(link + ".tmp"));
    EXPECT_TRUE(card.path.empty());
}

TEST(MemoryCardFileTest, FailedOpenKeepsAnEarlierBinding) {
    TempDir dir;
    const std::string good = (dir / "good.mcd").string();
    const std::string bad = (dir / "bad.mcd").string();
    // 100 bytes is not a card image size, so this open fails and must not rewrite the file.
    writeFile(bad, std::vector<uint8_t>(100, 1));
    MemoryCard card;
    ASSERT_TRUE(card.open(good, nullptr));
    EXPECT_FALSE(card.open(bad, nullptr));
    EXPECT_EQ(card.path, good);
    EXPECT_EQ(readFile(bad).size(), 100u);
}

TEST(MemoryCardFileTest, FileWithTmpBesideItIsLoadedAndTheLeftoverIgnored) {
    TempDir dir;
    const std::string path = (dir / "card.mcd").string();
    writeFile(path, std::vector<uint8_t>(131072, 0x11));
    writeFile(path + ".tmp", std::vector<uint8_t>(131072, 0x22));
    MemoryCard card;
    ASSERT_TRUE(card.open(path, nullptr));
    EXPECT_EQ(card.image, std::vector<uint8_t>(131072, 0x11));
    EXPECT_EQ(readFile(path + ".tmp"), std::vector<uint8_t>(131072, 0x22));
}

TEST(MemoryCardFileTest, WriteBackFailuresAreLoggedAndRetried) {
    TempDir dir;
    const std::string path = (dir / "card.mcd").string();
    MemoryCard card;
    ASSERT_TRUE(card.open(path, nullptr));
    const std::vector<uint8_t> original = readFile(path);
    // formatBlankCard and writeFrame make the image differ from the file and leave the card dirty.
    card.formatBlankCard();
    const std::vector<uint8_t> data = pattern(0x31);
    card.writeFrame(100, std::span<const uint8_t, 128>(data.data(), 128));

    // The temporary file cannot be created: a folder stands in its place.
    fs::create_directory(path + ".tmp");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(card.writeCardFile());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[MEMCARD] cannot write " + path + ".tmp"),
              std::string::npos);
    EXPECT_EQ(card.dirty, 1);
    // A failed write-back leaves dirty set, so the next call retries, and the card file keeps its
    // old content.
    EXPECT_EQ(readFile(path), original);
    fs::remove(path + ".tmp");

    // The card file became a folder: it is not replaced, nothing is written.
    fs::remove(path);
    // The folder has an entry inside it, so it is not an empty place a rename could simply take
    // over.
    fs::create_directories(fs::path(path) / "inside");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(card.writeCardFile());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[MEMCARD] cannot replace " + path + ": not a regular file"),
              std::string::npos);
    EXPECT_EQ(card.dirty, 1);
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // Once the way is clear the next write-back succeeds.
    fs::remove_all(path);
    EXPECT_TRUE(card.writeCardFile());
    EXPECT_EQ(card.dirty, 0);
    EXPECT_EQ(readFile(path), card.image);
}

TEST(MemoryCardFileTest, WriteBackReplacesOnlyARegularFileWhereLinksLead) {
    TempDir dir;
    const fs::path file = dir / "cards" / "card.mcd";
    for (const test::ReplaceCase& c : test::kReplaceCases) {
        // Each case starts from a missing file so that open creates and binds a fresh card.
        test::arrangePlace(file, test::FilePlace::Missing);
        MemoryCard card;
        ASSERT_TRUE(card.open(file.string(), nullptr));
        // The place is changed only after binding, so writeCardFile meets it as it is at
        // write-back time.
        test::arrangePlace(file, c.place);
        card.formatBlankCard();
        testing::internal::CaptureStderr();
        const bool written = card.writeCardFile();
        const std::string log = testing::internal::GetCapturedStderr();
        test::expectPlaceOutcome(file, c, written, log);
        // formatBlankCard leaves the card dirty, so a failed write-back keeps dirty at 1.
        EXPECT_EQ(card.dirty, written ? 0 : 1) << c.name;
    }
}

TEST(MemoryCardStateTest, ProtocolFieldsRoundTrip) {
    MemoryCard card;
    const std::vector<uint8_t> data = pattern(5);
    const std::vector<uint8_t> host = writeCommand(7, data, frameChecksum(7, data));
    // Stop in the middle of the data.
    session(card, std::vector<uint8_t>(host.begin(), host.begin() + 70));

    std::vector<uint8_t> saved;
    StateIO out = StateIO::forSave(saved);
    card.serialize(out);
    // One byte FLAG, a 32-bit step, the command byte, two more bytes, a 16-bit frame number and
    // the 128-byte frame buffer.
    EXPECT_EQ(saved.size(), 1u + 4 + 1 + 1 + 1 + 2 + 128);

    MemoryCard back;
    StateIO in = StateIO::forLoad(saved.data(), saved.size());
    back.serialize(in);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.remaining(), 0u);
    // Both finish the write the same way.
    std::vector<uint8_t> a, b;
    for (auto x = host.begin() + 70; x != host.end(); ++x) {
        uint8_t ra = 0, rb = 0;
        // Both cards get the same remaining host bytes, so any state lost in the save would show
        // as different answers.
        EXPECT_EQ(card.transfer(*x, ra), back.transfer(*x, rb));
        a.push_back(ra);
        b.push_back(rb);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.back(), 'G');
    // The data received before the save ends up stored by the restored card.
    EXPECT_EQ(frameOf(back, 7), data);
}

// Lays out a state blob the same way serialize does: FLAG 0x08, step little-endian, command, two
// zero bytes, the frame number little-endian and a zeroed frame buffer.
std::vector<uint8_t> stateBytes(uint32_t step, uint8_t command, uint16_t sector) {
    std::vector<uint8_t> bytes = {0x08};
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(step >> (8 * i)));
    bytes.insert(bytes.end(), {command, 0x00, 0x00, uint8_t(sector), uint8_t(sector >> 8)});
    bytes.resize(bytes.size() + 128, 0);
    return bytes;
}

TEST(MemoryCardStateTest, LoadedFieldsAreCheckedBeforeUse) {
    struct Case {
        uint32_t step;
        uint8_t command;
        uint16_t sector;
        bool accepted;
    };
    // Out-of-range frame numbers are accepted on load because the protocol answers them with 0xFF
    // instead of touching the image.
    const Case cases[] = {
        {0x10000, 'R', 0, false},       // beyond "ignoring"
        {0xFFFFFFFF, 'W', 0, false},
        {50, 'X', 0, false},            // past the command byte with no command
        {1, 'X', 0, true},              // command not read yet
        {0xFFFF, 'X', 0, true},         // refused command
        {20, 'R', 0xFFFF, true},        // frame beyond the card: answered 0xFF
        {100, 'W', 0xFFFF, true},
        {137, 'W', 0x8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const std::vector<uint8_t> bytes = stateBytes(c.step, c.command, c.sector);
        MemoryCard card;
        // A marker value that shows whether a refused load left step untouched.
        card.step = 0xFFFF;
        StateIO in = StateIO::forLoad(bytes.data(), bytes.size());
        card.serialize(in);
        EXPECT_EQ(in.ok, c.accepted);
        EXPECT_EQ(card.step, c.accepted ? c.step : 0xFFFFu);
        if (!c.accepted) continue;
        const std::vector<uint8_t> before = card.image;
        // Drives each accepted state through 200 bytes; read states must answer 0xFF throughout
        // and no state may change the image.
        for (int i = 0; i < 200; ++i) {
            uint8_t r = 0;
            card.transfer(0xAB, r);
            if (c.command == 'R') {
                EXPECT_EQ(r, 0xFF);
            }
        }
        EXPECT_EQ(card.image, before);
    }
}

}  // namespace
}  // namespace zevrik
