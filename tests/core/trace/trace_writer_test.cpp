// Trace writer: exact lines for each record kind and the call collapse, a
// python json check over a whole trace, and write failures on a full disk.

#include "core/trace/trace_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zevrik::trace {
namespace {

// The header as the engine fills it. build and exe_sha256 are left at their defaults, which the
// header test shows written as empty strings.
TraceHeader engineHeader() {
    TraceHeader header;
    header.src = "zvk";
    header.disc = "SCUS-94421";
    header.mode = "events";
    header.ramMasks = defaultRamMasks();
    return header;
}

// Splits on newlines without keeping them. A final newline gives no trailing empty entry, because
// getline stops at end of input.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The record lines (header dropped) that `drive` produces, the writer destroyed at the end.
std::vector<std::string> recordLines(const std::function<void(TraceWriter&)>& drive) {
    std::ostringstream out;
    {
        // The writer lives only in this inner scope, so its destructor runs before out is read and
        // writes any call still held for collapsing. Its empty header line is dropped below.
        TraceWriter writer(out, TraceHeader{});
        drive(writer);
    }
    // The header line alone keeps the output from being empty. Every record, including one written
    // by the destructor, must end with a newline.
    EXPECT_EQ(out.str().back(), '\n');
    std::vector<std::string> lines = splitLines(out.str());
    lines.erase(lines.begin());
    return lines;
}

TEST(TraceWriter, HeaderLineOfTheEngine) {
    std::ostringstream out;
    // The header is already in the stream straight after construction; no record or finish call is
    // needed first.
    TraceWriter writer(out, engineHeader());
    // Keys appear in sorted order, each mask bound is written as 0x plus eight hex digits, and v
    // is a bare number.
    EXPECT_EQ(out.str(),
              "{\"build\":\"\",\"disc\":\"SCUS-94421\",\"exe_sha256\":\"\",\"mode\":\"events\","
              "\"ram_masks\":[[\"0x00000000\",\"0x00010000\"]],\"src\":\"zvk\",\"v\":1}\n");
}

TEST(TraceWriter, HeaderWithoutMasksHasEmptyArray) {
    std::ostringstream out;
    // The positional fields fill src, build, disc, exe_sha256 and mode in that order, as the
    // expected text shows: "a" lands in src and "b" in build.
    TraceWriter writer(out, TraceHeader{"a", "b", "c", "d", "e", {}});
    EXPECT_EQ(out.str(),
              "{\"build\":\"b\",\"disc\":\"c\",\"exe_sha256\":\"d\",\"mode\":\"e\",\"ram_masks\":[],\"src\":\"a\","
              "\"v\":1}\n");
}

TEST(TraceWriter, RecordLines) {
    struct Case {
        const char* name;
        std::function<void(TraceWriter&)> drive;
        std::vector<std::string> lines;
    };
    // Key text shared by every puts-style call line. Sorted keys put n, ra, seq and vec after
    // kind, so each case appends those itself.
    const std::string putsCall =
        "\"a0\":\"0x80012340\",\"a1\":\"0x00000000\",\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"ev\":\"call\","
        "\"fn\":63,\"kind\":\"bios\"";
    const std::string vecB0 = ",\"vec\":\"0x000000b0\"";
    // The arguments are vector, function number, a0 to a3 and return address. fn is written in
    // decimal (0x3F as 63), and the others as eight-digit hex.
    const auto puts = [](TraceWriter& w) { w.call(0xB0, 0x3F, 0x80012340, 0, 0, 0, 0x80010010); };
    // seq numbers output lines, not calls. Three identical calls collapse to one line with n 3 and
    // seq 0, so the vsync after them gets seq 1. n is left out when a run holds a single call. The
    // comma operator in the lambdas only sequences the calls.
    const std::vector<Case> cases = {
        {"three identical calls then vsync",
         [&](TraceWriter& w) { puts(w), puts(w), puts(w), w.vsync(1, "", 0); },
         {"{" + putsCall + ",\"n\":3,\"ra\":\"0x80010010\",\"seq\":0" + vecB0 + "}", "{\"ev\":\"vsync\",\"frame\":1,\"seq\":1}"}},
        {"single call, written by the destructor", puts, {"{" + putsCall + ",\"ra\":\"0x80010010\",\"seq\":0" + vecB0 + "}"}},
        {"run broken by a different call",
         [&](TraceWriter& w) { puts(w), puts(w), w.call(0xA0, 0x2A, 1, 2, 3, 4, 5), puts(w); },
         {"{" + putsCall + ",\"n\":2,\"ra\":\"0x80010010\",\"seq\":0" + vecB0 + "}",
          "{\"a0\":\"0x00000001\",\"a1\":\"0x00000002\",\"a2\":\"0x00000003\",\"a3\":\"0x00000004\",\"ev\":\"call\","
          "\"fn\":42,\"kind\":\"bios\",\"ra\":\"0x00000005\",\"seq\":1,\"vec\":\"0x000000a0\"}",
          "{" + putsCall + ",\"ra\":\"0x80010010\",\"seq\":2" + vecB0 + "}"}},
        {"run broken by another record kind",
         [&](TraceWriter& w) { puts(w), w.irq("vblank", 0x80011000), puts(w); },
         {"{" + putsCall + ",\"ra\":\"0x80010010\",\"seq\":0" + vecB0 + "}",
          "{\"ev\":\"irq\",\"pc\":\"0x80011000\",\"seq\":1,\"src\":\"vblank\"}",
          "{" + putsCall + ",\"ra\":\"0x80010010\",\"seq\":2" + vecB0 + "}"}},
        {"vsync with a GP0 hash",
         [](TraceWriter& w) { w.vsync(0xFFFFFFFF, "00000000deadbeef", 7); },
         {"{\"ev\":\"vsync\",\"frame\":4294967295,\"gp0_hash\":\"00000000deadbeef\",\"gp0_words\":7,\"seq\":0}"}},
        {"vsync with an empty GP0 hash ignores the word count",
         [](TraceWriter& w) { w.vsync(2, "", 99); },
         {"{\"ev\":\"vsync\",\"frame\":2,\"seq\":0}"}},
        {"checkpoint with all hashes",
         [](TraceWriter& w) { w.ckpt("vsync_1", 0x80010000, "g", "r", "s", "v"); },
         {"{\"ev\":\"ckpt\",\"gpr_hash\":\"g\",\"pc\":\"0x80010000\",\"ram_hash\":\"r\",\"scratch_hash\":\"s\","
          "\"seq\":0,\"tag\":\"vsync_1\",\"vram_hash\":\"v\"}"}},
        {"checkpoint leaves out empty hashes",
         [](TraceWriter& w) { w.ckpt("t", 0, "", "r", "", ""); },
         {"{\"ev\":\"ckpt\",\"pc\":\"0x00000000\",\"ram_hash\":\"r\",\"seq\":0,\"tag\":\"t\"}"}},
        {"load_file, cd_read, mmio both ways, end",
         [](TraceWriter& w) {
             // Hex is lowercase, as in 0x80010abc, while id, lba, sectors and frames are decimal.
             // lba 4294967295 checks that the full 32-bit range prints unsigned.
             w.loadFile(12, 0x80100000, 0x80010abc);
             w.cdRead(4294967295u, 16, 0x801FFFF0);
             // true gives dir w and false gives dir r. val always has eight hex digits, even for a
             // two-byte access.
             w.mmio(0x1F801070, 4, true, 0x1);
             w.mmio(0x1F801814, 2, false, 0xFFFF);
             w.end("quit", 600);
         },
         {"{\"dest\":\"0x80100000\",\"ev\":\"load_file\",\"id\":12,\"ra\":\"0x80010abc\",\"seq\":0}",
          "{\"dest\":\"0x801ffff0\",\"ev\":\"cd_read\",\"lba\":4294967295,\"sectors\":16,\"seq\":1}",
          "{\"addr\":\"0x1f801070\",\"dir\":\"w\",\"ev\":\"mmio\",\"seq\":2,\"val\":\"0x00000001\",\"w\":4}",
          "{\"addr\":\"0x1f801814\",\"dir\":\"r\",\"ev\":\"mmio\",\"seq\":3,\"val\":\"0x0000ffff\",\"w\":2}",
          "{\"ev\":\"end\",\"frames\":600,\"reason\":\"quit\",\"seq\":4}"}},
    };
    // Each case gets a fresh writer, so seq starts from 0 in every expected list.
    for (const Case& c : cases) EXPECT_EQ(recordLines(c.drive), c.lines) << c.name;
}

TEST(TraceWriter, CallsDifferingInAnyFieldAreNotCollapsed) {
    // Vector, function, four arguments and return address, in call order.
    const uint32_t base[7] = {0xA0, 0x10, 1, 2, 3, 4, 0x80010000};
    for (int field = 0; field < 7; ++field) {
        uint32_t other[7];
        std::copy(std::begin(base), std::end(base), other);
        // XOR with 0x100 changes the chosen field, even the small vector and function values, so
        // exactly one field differs per iteration.
        other[field] ^= 0x100;
        const auto lines = recordLines([&](TraceWriter& w) {
            w.call(base[0], base[1], base[2], base[3], base[4], base[5], base[6]);
            w.call(other[0], other[1], other[2], other[3], other[4], other[5], other[6]);
        });
        // Two lines and no n key on either means that one differing field is enough to end a run.
        ASSERT_EQ(lines.size(), 2u) << "field " << field;
        for (const std::string& line : lines) EXPECT_EQ(line.find("\"n\""), std::string::npos) << line;
    }
}

// A whole run's worth of records, checked by python's json: every line is its
// own canonical compact text, the header has neither "ev" nor "seq", and
// "seq" counts from 0 in steps of one.
TEST(TraceWriter, EveryLineIsCanonicalJsonWithRisingSeq) {
    test::TempDir dir;
    const auto path = dir / "run.trace";
    {
        // Binary mode, so the bytes on disk are exactly what the writer emitted, which the Python
        // split on a bare newline relies on.
        std::ofstream file(path, std::ios::binary);
        TraceWriter writer(file, engineHeader());
        for (uint32_t frame = 1; frame <= 50; ++frame) {
            // frame % 7 identical polling calls come before each frame's A-call. Frame 9, for
            // example, gives two, collapsed into one line with n 2, and multiples of 7 give none.
            for (uint32_t i = 0; i < frame % 7; ++i) writer.call(0xB0, 0x0B, 0xF0000001, 0, 0, 0, 0x80012000);
            // The arguments vary with frame, so A-calls from different frames never collapse;
            // vsync and ckpt also separate them.
            writer.call(0xA0, frame, frame * 3, ~frame, 0, frame << 24, 0x80010000 + frame);
            // Every fifth frame raises an irq: odd multiples of 5 give cd and multiples of 10 give
            // timer, ten irq lines in all.
            if (frame % 5 == 0) writer.irq(frame % 10 ? "cd" : "timer", 0x80020000 | frame);
            writer.vsync(frame, "", 0);
            writer.ckpt("vsync_" + std::to_string(frame), 0x80010000 + 4 * frame, "0123456789abcdef",
                        "fedcba9876543210", "0000000000000000", "00000000000000ff");
            if (frame == 25) writer.mmio(0x1F801DAA, 2, true, 0xC000);
        }
        // Counted as a call line. The call after end is still written; it stays held until finish
        // writes it.
        writer.call(0xC0, 0x0A, 0, 0, 0, 0, 0);
        writer.end("quit", 50);
        writer.call(0xB0, 0x3F, 0, 0, 0, 0, 0);
        // finish writes any held call and reports whether all output reached the stream.
        EXPECT_TRUE(writer.finish());
    }
    const std::string script = R"PY(
import json, sys
lines = open(sys.argv[1], 'rb').read().decode('ascii').split('\n')
assert lines[-1] == '', 'last line not terminated'
lines = lines[:-1]
head = json.loads(lines[0])
assert 'ev' not in head and 'seq' not in head, head
assert head['v'] == 1 and head['ram_masks'] == [['0x00000000', '0x00010000']], head
kinds = {}
for i, line in enumerate(lines):
    obj = json.loads(line)
    again = json.dumps(obj, sort_keys=True, separators=(',', ':'))
    assert again == line, (i, line, again)
    if i:
        assert obj['seq'] == i - 1, (i, obj)
        kinds[obj['ev']] = kinds.get(obj['ev'], 0) + 1
print(' '.join('%s=%d' % kv for kv in sorted(kinds.items())))
)PY";
    std::string output;
    ASSERT_EQ(test::runPython(script, {path.string()}, &output), 0) << output;
    // 50 A-calls, 43 runs of the polling call (frames with frame % 7 != 0), two final calls.
    EXPECT_EQ(output, "call=95 ckpt=50 end=1 irq=10 mmio=1 vsync=50\n");
}

// Lines that never reach the disk are reported to the caller.
TEST(TraceWriter, FullDiskIsReported) {
    // On Linux, opening /dev/full succeeds but every write to it fails with no space left.
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    TraceWriter writer(full, engineHeader());
    // The header and one record can sit in the stream's buffer, so the failure may only surface
    // when finish flushes.
    writer.vsync(1, "", 0);
    EXPECT_FALSE(writer.finish());
    // Once a failure has been seen, ok stays false after finish as well.
    EXPECT_FALSE(writer.ok());
}

TEST(TraceWriter, FullDiskSeenWhileWritingOnceTheBufferSpills) {
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    TraceWriter writer(full, engineHeader());
    // ok is polled after each record. The 10000 bound ends the loop even if the failure were never
    // seen, and the assertion below then reports that.
    for (uint32_t frame = 0; frame < 10000 && writer.ok(); ++frame) writer.vsync(frame, "", 0);
    EXPECT_FALSE(writer.ok());
}

TEST(TraceWriter, FinishWritesTheHeldCallAndReportsSuccess) {
    test::TempDir dir;
    const auto path = dir / "t.trace";
    std::ofstream file(path, std::ios::binary);
    TraceWriter writer(file, TraceHeader{});
    // Two identical calls form one pending run, and nothing for them is written until finish.
    writer.call(0xB0, 1, 0, 0, 0, 0, 0);
    writer.call(0xB0, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(writer.finish());
    EXPECT_TRUE(writer.ok());
    // The file is read while its stream is still open, so finish must itself have pushed the bytes
    // out.
    const auto bytes = test::readFile(path);
    const auto lines = splitLines(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(lines.size(), 2u);
    // lines[0] is the header, and the held run is the only record, carrying n 2.
    EXPECT_NE(lines[1].find("\"n\":2"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace zevrik::trace
