/*
 * Tests the PNG reader and writer. The reader tests decode files made by an external Python
 * fixture script and compare pixels or error text with its manifest. They also mutate those files
 * with the CRCs repaired, and use a replaced global operator new to bound allocations and to
 * simulate running out of memory. The writer tests pin the byte layout of the stored-deflate
 * output and have Python, pngcheck and our own reader decode it back.
 */
#include "core/util/png.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/inflate.h"
#include "support/odd_files.h"
#include "support/test_support.h"

// Allocation watch for this test program: the largest single request, and
// an optional size above which requests fail as on a machine out of memory.
namespace {
// Read by the operator new below; tests that reset or lower these must restore them.
std::atomic<size_t> gLargestAllocation{0};
std::atomic<size_t> gFailAllocationsAbove{SIZE_MAX};
}  // namespace

// The replacement pairs malloc with free, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    // Requests above the threshold fail as a real allocation would, so decoding paths can be
    // driven into bad_alloc.
    if (n > gFailAllocationsAbove.load(std::memory_order_relaxed)) throw std::bad_alloc();
    size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. On failure compare_exchange_weak reloads seen, and the
    // loop stops once n is no larger than the recorded value.
    while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n)) {
    }
    // A zero-byte new must still return a unique pointer, so malloc is asked for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zevrik {
namespace {

using Bytes = std::vector<uint8_t>;

struct Fixtures {
    test::TempDir dir;
    // Each manifest line is tab-separated; error entries carry the expected message in the third
    // field.
    std::vector<std::vector<std::string>> manifest;  // name, "ok" | "error", message
    bool made = false;
    Fixtures() {
        // If the script fails, made stays false, and each test that needs the files fails its
        // ASSERT on it.
        if (test::runPngScript("tests/core/util/png_fixtures.py", "", {dir.path().string()}) != 0) return;
        const Bytes list = test::readFile(dir / "manifest.txt");
        std::istringstream lines(std::string(list.begin(), list.end()));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
            manifest.push_back(fields);
        }
        made = !manifest.empty();
    }
};

const Fixtures& fixtures() {
    // Built once on first use and then shared, so the script runs at most once per test program.
    static const Fixtures f;
    return f;
}

TEST(PngReaderTest, IndependentlyEncodedFiles) {
    const Fixtures& f = fixtures();
    ASSERT_TRUE(f.made) << "python3 fixture script did not run";
    int good = 0, bad = 0;
    for (const auto& entry : f.manifest) {
        SCOPED_TRACE(entry[0]);
        const Bytes file = test::readFile(f.dir / (entry[0] + ".png"));
        // "untouched" proves that a successful decode leaves the error string alone.
        std::string error = "untouched";
        const auto image = decodePng(file.data(), file.size(), &error);
        if (entry[1] == "ok") {
            ++good;
            ASSERT_TRUE(image) << error;
            EXPECT_EQ(error, "untouched");
            const Bytes expected = test::readFile(f.dir / (entry[0] + ".rgba"));
            EXPECT_EQ(image->pixels, expected);
            // Output is RGBA, four bytes per pixel, for every file decoded here.
            EXPECT_EQ(size_t(image->width) * image->height * 4, image->pixels.size());
        } else {
            ++bad;
            EXPECT_FALSE(image);
            EXPECT_EQ(error, entry[2]);
        }
        // The file reader reports the same.
        std::string fileError;
        EXPECT_EQ(readPngFile((f.dir / (entry[0] + ".png")).string(), &fileError).has_value(), image.has_value());
        if (!image) {
            EXPECT_EQ(fileError, entry[2]);
        }
    }
    // The minimum counts catch a manifest that has lost entries.
    EXPECT_GE(good, 20);
    EXPECT_GE(bad, 25);
}

TEST(PngReaderTest, HugeClaimInATinyFileStaysSmall) {
    const Fixtures& f = fixtures();
    ASSERT_TRUE(f.made);
    const Bytes file = test::readFile(f.dir / "huge_claim.png");
    // The file is tiny yet declares a huge image, so memory must follow the data actually present.
    ASSERT_LT(file.size(), 128u);
    // Reset just before decoding, so only the decoder's allocations are counted.
    gLargestAllocation = 0;
    std::string error;
    EXPECT_FALSE(decodePng(file.data(), file.size(), &error));
    const size_t largest = gLargestAllocation.exchange(0);
    EXPECT_EQ(error, "corrupt or oversized deflate stream");
    EXPECT_LT(largest, size_t(1) << 20) << "the declared 512 MiB must not be reserved up front";
}

TEST(PngReaderTest, OutOfMemoryIsAFailureNotAnException) {
    // 1024 × 512 × 4 is 2 MiB of pixels, above the 1 MiB limit set below, so the decoder's output
    // buffer cannot be allocated.
    const std::vector<uint8_t> rgba(1024 * 512 * 4, 0x5A);
    const Bytes file = encodePng(1024, 512, rgba.data());
    std::string error;
    std::optional<PngImage> image;
    gFailAllocationsAbove = 1 << 20;
    EXPECT_NO_THROW(image = decodePng(file.data(), file.size(), &error));
    // Restored at once, so gtest's own allocations and later tests are unaffected.
    gFailAllocationsAbove = SIZE_MAX;
    EXPECT_FALSE(image);
    EXPECT_EQ(error, "out of memory");
}

// Random byte changes inside chunk data, with the CRCs made right again so
// that they reach the inflater, the filters and the conversion.
TEST(PngReaderTest, MutatedFilesFailCleanly) {
    const Fixtures& f = fixtures();
    ASSERT_TRUE(f.made);
    const std::set<std::string> messages = {"truncated chunk", "chunk CRC mismatch", "bad IHDR", "bad PLTE",
                                            "missing IHDR/IDAT", "unsupported dimensions",
                                            "interlaced PNG not supported", "bad color type", "bad bit depth",
                                            "missing PLTE", "bad zlib header", "corrupt or oversized deflate stream",
                                            "Adler-32 mismatch", "bad filter type", "palette index out of range"};
    uint32_t seed = 5;
    auto next = [&seed] { return (seed = seed * 1664525 + 1013904223) >> 8; };
    for (const auto& entry : f.manifest) {
        if (entry[1] != "ok") continue;
        const Bytes original = test::readFile(f.dir / (entry[0] + ".png"));
        for (int trial = 0; trial < 40; ++trial) {
            Bytes file = original;
            // Bytes after the 8-byte signature are XORed with a value from 1 to 255, so each
            // chosen byte really changes.
            for (int n = 1 + next() % 3; n > 0; --n) file[8 + next() % (file.size() - 8)] ^= uint8_t(1 + next() % 255);
            // A chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC, which is 12
            // bytes of framing. The CRC covers type and data, 4 + length bytes from pos + 4. A
            // length damaged past the end stops the walk and leaves later CRCs wrong.
            for (size_t pos = 8; file.size() - pos >= 12;) {  // restore every CRC
                const uint32_t length = uint32_t(file[pos]) << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
                if (length > file.size() - pos - 12) break;
                const uint32_t crc = crc32(file.data() + pos + 4, 4 + length);
                for (int i = 0; i < 4; ++i) file[pos + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
                pos += 12 + length;
            }
            std::string error;
            const auto image = decodePng(file.data(), file.size(), &error);
            if (image) {
                EXPECT_EQ(image->pixels.size(), size_t(image->width) * image->height * 4);
            } else {
                // A failure must carry one of the known messages.
                EXPECT_TRUE(messages.count(error)) << entry[0] << ": " << error;
            }
        }
    }
}

TEST(PngReaderTest, FileErrors) {
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(readPngFile((dir / "missing.png").string(), &error));
    EXPECT_EQ(error, "cannot open file");
    test::writeFile(dir / "empty.png", Bytes{});
    EXPECT_FALSE(readPngFile((dir / "empty.png").string(), &error));
    EXPECT_EQ(error, "bad file size");
    // A null error pointer is allowed.
    EXPECT_FALSE(readPngFile((dir / "empty.png").string(), nullptr));
    for (const test::OddFileCase& odd : test::oddFileCases(false)) {
        SCOPED_TRACE(odd.name);
        test::makeOddFile(dir / odd.name, odd.kind);
        EXPECT_FALSE(readPngFile((dir / odd.name).string(), &error));
        EXPECT_EQ(error, "not a regular file");
    }
    const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Seven bytes are short of the full signature and must be rejected, here with a null error
    // pointer.
    EXPECT_FALSE(decodePng(sig, 7, nullptr));
}

TEST(PngWriterTest, OnePixelLayout) {
    const uint8_t px[4] = {1, 2, 3, 4};
    const Bytes png = encodePng(1, 1, px);
    // The 73 bytes are: signature 8, IHDR 25, IDAT with 12 bytes of framing plus 16 of zlib data,
    // and IEND 12.
    ASSERT_EQ(png.size(), 73u);
    // IDAT data starts after signature (8), IHDR (25) and the IDAT length and type (8).
    const Bytes zlib(png.begin() + 41, png.begin() + 41 + 16);
    const uint32_t adler = adler32(Bytes{0, 1, 2, 3, 4}.data(), 5);
    // The zlib header 0x78 0x01 is followed by one final stored block. Its header byte is 0x01,
    // then LEN 5 and its complement, little-endian, then the filter byte 0 and the four pixel
    // bytes. The Adler-32 of those five bytes ends it, big-endian.
    const Bytes expected = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0, 1, 2, 3, 4, uint8_t(adler >> 24),
                            uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    EXPECT_EQ(zlib, expected);
    // IEND has no data, so its CRC is a fixed value.
    EXPECT_EQ(Bytes(png.end() - 12, png.end()), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriterTest, StoredBlockSplitAndSize) {
    struct Case {
        uint32_t w, h;
        size_t blocks;
    };
    for (const Case c : {Case{64, 255, 1}, Case{64, 256, 2}, Case{300, 300, 6}}) {
        const std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4, 7);
        const Bytes png = encodePng(c.w, c.h, rgba.data());
        // Each row is one filter byte plus four bytes per pixel. At width 64 that is 257 bytes, so
        // 255 rows fill exactly 65535, the most one stored block holds, and 256 rows need two
        // blocks. 300×300 gives 360300 bytes and six blocks.
        const size_t rawSize = size_t(c.h) * (c.w * 4 + 1);
        // Each stored block adds 5 header bytes. The fixed 63 is signature 8, IHDR 25, IDAT
        // framing 12, zlib header 2, Adler-32 4 and IEND 12, which also means all data goes into
        // one IDAT chunk.
        EXPECT_EQ(png.size(), rawSize + 5 * c.blocks + 63) << c.w << "x" << c.h;
        // Offset 43 is the first block header, after the 2-byte zlib header at 41: 0x01 marks it
        // final, and 0x00 means more blocks follow.
        EXPECT_EQ(png[43], c.blocks == 1 ? 0x01 : 0x00);  // first block header
    }
}

// What we write, python's zlib and struct (and pngcheck) read back to the
// same pixels; what we write, we read back too.
TEST(PngWriterTest, ReadBackByIndependentDecoders) {
    test::TempDir dir;
    // A 97 × 700 image of pseudo-random bytes gives an odd row width and spans several stored
    // blocks.
    std::vector<uint8_t> rgba(97 * 700 * 4);
    uint32_t seed = 1;
    for (uint8_t& b : rgba) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    const std::string png = (dir / "out.png").string();
    ASSERT_TRUE(writePngFile(png, 97, 700, rgba.data()));
    test::writeFile(dir / "out.rgba", rgba);
    // The script checks every CRC and requires 8-bit depth, color type 6, no interlace and filter
    // byte 0 on every row. It then compares the unfiltered rows with the source bytes.
    const char* script = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, ihdr = 8, b'', None
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos + 4]); kind = data[pos + 4:pos + 8]; body = data[pos + 8:pos + 8 + n]
    assert struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body)
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + n
w, h, depth, ct, _, _, interlace = ihdr
assert (depth, ct, interlace) == (8, 6, 0)
raw = zlib.decompress(idat)
rows = b''.join(raw[y * (w * 4 + 1) + 1:(y + 1) * (w * 4 + 1)] for y in range(h))
assert all(raw[y * (w * 4 + 1)] == 0 for y in range(h))
assert rows == open(sys.argv[2], 'rb').read()
)PY";
    EXPECT_EQ(test::runPython(script, {png, (dir / "out.rgba").string()}), 0);
    EXPECT_EQ(test::runCommand("pngcheck -q '" + png + "'"), 0);

    const auto back = readPngFile(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 97u);
    EXPECT_EQ(back->height, 700u);
    EXPECT_EQ(back->pixels, rgba);
}

TEST(PngWriterTest, WriteFailures) {
    const uint8_t px[4] = {};
    test::TempDir dir;
    // Three failing targets: a missing folder, a path that is a directory, and a device that
    // reports a full disk on write.
    EXPECT_FALSE(writePngFile((dir / "no/such/folder.png").string(), 1, 1, px));
    EXPECT_FALSE(writePngFile(dir.path().string(), 1, 1, px));
    EXPECT_FALSE(writePngFile("/dev/full", 1, 1, px));
}

TEST(PngWriterTest, ChunkFraming) {
    Bytes out;
    appendPngChunk(out, "tEXt", {'a', 'b'});
    // CRC-32 of "tEXtab" from the standard check value of the algorithm.
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), (Bytes{0, 0, 0, 2, 't', 'E', 'X', 't', 'a', 'b'}));
    // The CRC covers type and data, the 6 bytes after the 4-byte length.
    const uint32_t crc = crc32(out.data() + 4, 6);
    EXPECT_EQ(Bytes(out.begin() + 10, out.end()),
              (Bytes{uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));
}

}  // namespace
}  // namespace zevrik
