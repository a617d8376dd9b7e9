// Harness output files: display and VRAM pictures, PNG and WAV files checked
// with tools we did not write.

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/harness/harness_output.h"
#include "core/hw/gpu.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// Packs an expected pixel with red in the lowest byte, then green, then blue, and an opaque alpha
// in the top byte, the layout the converters' results are compared in.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (b << 16) | (g << 8) | r;
}

// Each 5-bit field is widened by a shift of three, so 31 becomes 248 and 1 becomes 8; red sits in
// the low bits and blue in bits 10 to 14, and bit 15 is dropped, so 0x8000 gives black.
TEST(HarnessOutput, FifteenBitPixels) {
    EXPECT_EQ(rgbaFrom15(0x7FFF), rgba(248, 248, 248));
    EXPECT_EQ(rgbaFrom15(0x8000), rgba(0, 0, 0));
    EXPECT_EQ(rgbaFrom15(0x001F), rgba(248, 0, 0));
    EXPECT_EQ(rgbaFrom15(0x03E0), rgba(0, 248, 0));
    EXPECT_EQ(rgbaFrom15(0x7C01), rgba(8, 0, 248));
}

// With the display start at (1000,500) and the default 320x240 size, display column 24 is VRAM
// column 1024, which wraps to 0, and display row 12 is VRAM row 512, which wraps to row 0.
TEST(HarnessOutput, FifteenBitDisplayWrapsAtTheVramEdges) {
    Gpu gpu;
    gpu.displayX = 1000;
    gpu.displayY = 500;
    gpu.vram[500 * 1024 + 1000] = 0x001F;  // top left of the display
    gpu.vram[500 * 1024 + 0] = 0x03E0;     // column 24 wraps to VRAM column 0
    gpu.vram[0 * 1024 + 1000] = 0x7C00;    // row 12 wraps to VRAM row 0
    RgbaPixels pixels;
    uint32_t width = 0, height = 0;
    captureDisplayRgba(gpu, pixels, width, height);
    ASSERT_EQ(width, 320u);
    ASSERT_EQ(height, 240u);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    EXPECT_EQ(pixels[0], rgba(248, 0, 0));
    EXPECT_EQ(pixels[24], rgba(0, 248, 0));
    EXPECT_EQ(pixels[12 * 320], rgba(0, 0, 248));
    // VRAM column 1001 was never written, so the pixel next to the red one stays black.
    EXPECT_EQ(pixels[1], rgba(0, 0, 0));

    // Setting the disabled flag makes the conversion give opaque black for all 76800 pixels,
    // whatever VRAM holds.
    gpu.displayDisabled = 1;
    convertDisplay15ToRgba(gpu, pixels, width, height);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kOpaqueBlack), 320 * 240);

    // A zero display size still gives a 320x240 picture.
    gpu.displayWidth = 0;
    gpu.displayHeight = 0;
    convertDisplay15ToRgba(gpu, pixels, width, height);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
}

// In 24-bit mode a row is a stream of bytes read little-endian from consecutive halfwords, three
// bytes to a pixel, and both the column and the row wrap at the VRAM edges.
TEST(HarnessOutput, TwentyFourBitDisplayReadsByteStreamsAndWraps) {
    Gpu gpu;
    gpu.writeGp1(0x03000000);  // display on
    gpu.display24Bit = 1;
    gpu.displayX = 1023;  // the second halfword of each row wraps to column 0
    gpu.displayY = 511;
    gpu.displayWidth = 4;
    gpu.displayHeight = 2;
    // Row 511: halfwords at columns 1023, 0, 1, ... give bytes 11 22 33 44 55 66.
    gpu.vram[511 * 1024 + 1023] = 0x2211;
    gpu.vram[511 * 1024 + 0] = 0x4433;
    gpu.vram[511 * 1024 + 1] = 0x6655;
    // Row 0 (the second display row, wrapped).
    gpu.vram[0 * 1024 + 1023] = 0x0201;
    gpu.vram[0 * 1024 + 0] = 0x0003;
    RgbaPixels pixels;
    uint32_t width = 0, height = 0;
    captureDisplayRgba(gpu, pixels, width, height);
    ASSERT_EQ(width, 4u);
    ASSERT_EQ(height, 2u);
    // Pixel 0 takes bytes 11 22 33 as red, green and blue, and pixel 1 takes 44 55 66.
    EXPECT_EQ(pixels[0], rgba(0x11, 0x22, 0x33));
    EXPECT_EQ(pixels[1], rgba(0x44, 0x55, 0x66));
    // With a width of 4, index 4 is the first pixel of the second display row, which starts at
    // VRAM row 0 because 511 + 1 wraps.
    EXPECT_EQ(pixels[4], rgba(1, 2, 3));

    // Display off (GP1 03h sets GPUSTAT bit 23): all black, over the last picture.
    gpu.writeGp1(0x03000001);
    ASSERT_TRUE(gpu.readGpustat() & Gpu::kStatusDisplayOff);
    // The capture keeps the 4x2 size but replaces the earlier pixels with black.
    captureDisplayRgba(gpu, pixels, width, height);
    EXPECT_EQ(pixels.size(), 8u);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kOpaqueBlack), 8);
}

// The VRAM picture covers all 1024x512 halfwords, and the frame is the 256x240 display area
// starting at (0,0).
TEST(HarnessOutput, PngFilesPassPngcheckAndDecodeInPython) {
    test::TempDir dir;
    Gpu gpu;
    gpu.vram[0] = 0x7FFF;
    gpu.vram[511 * 1024 + 1023] = 0x001F;
    gpu.vram[3 * 1024 + 2] = 0x03E0;
    const std::string vramPath = (dir / "vram.png").string();
    ASSERT_TRUE(writeVramPng(vramPath, gpu));

    RgbaPixels display;
    uint32_t width = 0, height = 0;
    gpu.displayWidth = 256;
    gpu.displayHeight = 240;
    captureDisplayRgba(gpu, display, width, height);
    const std::string framePath = (dir / "frame_000060.png").string();
    ASSERT_TRUE(writeRgbaPng(framePath, display, width, height));

    std::string output;
    // The external pngcheck tool must accept both files; any error it prints is shown if it fails.
    ASSERT_EQ(test::runCommand("pngcheck -q '" + vramPath + "' '" + framePath + "'", &output), 0) << output;

    // Joins the IDAT chunks, inflates them, and drops the leading filter byte of each row of w*4+1
    // bytes, so the rows are read as 8-bit RGBA.
    const char* script = R"(
import struct, sys, zlib
def load(path):
    data = open(path, 'rb').read()
    pos, idat, ihdr = 8, b'', None
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
        if kind == b'IDAT': idat += body
        pos += 12 + n
    w, h, depth, colour = ihdr[:4]
    raw = zlib.decompress(idat)
    rows = [raw[y * (w * 4 + 1) + 1:(y + 1) * (w * 4 + 1)] for y in range(h)]
    return w, h, depth, colour, rows
w, h, depth, colour, rows = load(sys.argv[1])
px = lambda x, y: tuple(rows[y][x * 4:x * 4 + 4])
print(w, h, depth, colour, px(0, 0), px(1023, 511), px(2, 3), px(1, 0))
w, h, depth, colour, rows = load(sys.argv[2])
print(w, h, px(0, 0))
)";
    // The output string still holds pngcheck's text.
    output.clear();
    ASSERT_EQ(test::runPython(script, {vramPath, framePath}, &output), 0) << output;
    // Depth 8 with colour type 6 is 8-bit RGBA; pixel (1,0) is black because VRAM halfword 1 is
    // zero.
    EXPECT_EQ(output,
              "1024 512 8 6 (248, 248, 248, 255) (248, 0, 0, 255) (0, 248, 0, 255) (0, 0, 0, 255)\n"
              "256 240 (248, 248, 248, 255)\n");
}

TEST(HarnessOutput, WavFilesReadBackWithPythonWave) {
    test::TempDir dir;
    const std::string silent = (dir / "silent.wav").string();
    const std::string second = (dir / "second.wav").string();
    ASSERT_TRUE(writeWavFile(silent, {}));
    // 88200 samples make 44100 stereo frames, 176400 bytes of data.
    std::vector<int16_t> samples(2 * 44100);
    // The product wraps when cast to int16_t, so the samples cover the whole range with no
    // pattern.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7919 - 32768);
    ASSERT_TRUE(writeWavFile(second, samples));

    auto header = test::readFile(silent);
    ASSERT_EQ(header.size(), 44u);
    auto le32 = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
    };
    // The RIFF size at offset 4 is 36 plus the data bytes, and the data size at offset 40 is the
    // data bytes alone.
    EXPECT_EQ(le32(header, 4), 36u);
    EXPECT_EQ(le32(header, 40), 0u);
    auto full = test::readFile(second);
    EXPECT_EQ(le32(full, 4), 176400u + 36);
    EXPECT_EQ(le32(full, 40), 176400u);

    // For each file prints channels, sample width, rate, frame count, the second frame's two
    // samples and the CRC-32 of all frames.
    const char* script = R"(
import sys, wave, struct, zlib
for path in sys.argv[1:]:
    with wave.open(path, 'rb') as w:
        frames = w.readframes(w.getnframes())
        print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(),
              struct.unpack('<hh', frames[4:8]) if frames else None, zlib.crc32(frames))
)";
    std::string output;
    ASSERT_EQ(test::runPython(script, {silent, second}, &output), 0) << output;
    uint32_t crc = 0;
    {
        // The CRC is worked out in a separate run over the bytes after the 44-byte header, so the
        // expected value does not come from the C++ writer.
        std::vector<uint8_t> bytes(full.begin() + 44, full.end());
        std::string crcOut;
        test::writeFile(dir / "data.raw", bytes);
        ASSERT_EQ(test::runPython("import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))",
                                  {(dir / "data.raw").string()}, &crcOut),
                  0);
        crc = static_cast<uint32_t>(std::stoul(crcOut));
    }
    // The silent file has no frames, so its sample pair is None and the CRC-32 of no bytes is 0.
    EXPECT_EQ(output, "2 2 44100 0 None 0\n2 2 44100 44100 (" + std::to_string(samples[2]) + ", " +
                          std::to_string(samples[3]) + ") " + std::to_string(crc) + "\n");
    // The size fields cannot wrap: the largest data block still fits them.
    EXPECT_LE(kWavMaxDataBytes + 36, 0xFFFFFFFFull);
    // A multiple of four holds only whole 16-bit stereo frames.
    EXPECT_EQ(kWavMaxDataBytes % 4, 0u);
}

TEST(HarnessOutput, WriteFailuresAreReported) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    // Writing to /dev/full fails for lack of space, so the failure must surface as false rather
    // than be lost.
    EXPECT_FALSE(writeWavFile("/dev/full", std::vector<int16_t>(70000)));
    // A directory path cannot be opened as a file.
    EXPECT_FALSE(writeWavFile(folder, {}));
    EXPECT_FALSE(writeBinaryFile("/dev/full", std::vector<uint8_t>(2097152)));
    EXPECT_FALSE(writeBinaryFile(folder, {1, 2}));
    Gpu gpu;
    EXPECT_FALSE(writeVramPng(folder + "/missing/vram.png", gpu));
    EXPECT_FALSE(writeRgbaPng(folder + "/x.png", {}, 0, 0));

    // The existing file is larger than the image, so reading back exactly the 2 MiB image shows
    // that the write truncates the old file.
    const std::string ram = (dir / "ram.bin").string();
    test::writeFile(ram, std::string(5000000, 'x'));
    std::vector<uint8_t> image(2097152, 0x5A);
    ASSERT_TRUE(writeBinaryFile(ram, image));
    EXPECT_EQ(test::readFile(ram), image);
}

}  // namespace
}  // namespace zevrik
