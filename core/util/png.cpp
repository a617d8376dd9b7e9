/*
 * Decodes PNG data into RGBA8 pixels and encodes RGBA8 images as PNG. decodeUnchecked walks the
 * CRC-checked chunks after the signature, collecting the header, palette, transparency and
 * concatenated IDAT data up to IEND, validates the header, inflates the zlib stream to exactly one
 * filter byte plus rowBytes per row, checks the Adler-32, undoes the row filters in place and
 * converts each row to RGBA8. decodePng turns a failed allocation into an error, and readPngFile
 * reads a size-limited file first. encodePng stores unfiltered rows in uncompressed deflate blocks
 * inside IHDR, IDAT and IEND chunks.
 */
#include "core/util/png.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "core/util/file_read.h"
#include "core/util/inflate.h"

namespace zevrik {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kChunkFraming = 12;  // length, type and CRC
// Shorter input cannot hold a chunk, so the walk is skipped and decoding fails for missing
// IHDR/IDAT.
constexpr size_t kMinChunkWalk = 20;  // signature plus one chunk's framing
constexpr uint32_t kIhdrLength = 13;
// Three bytes per entry, so at most 256 entries, one per 8-bit index.
constexpr size_t kMaxPaletteBytes = 768;
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 0x4000000;      // 64 Mi
constexpr uint64_t kMaxFileSize = 0x10000000;   // 256 MiB
constexpr size_t kZlibHeader = 2;
constexpr size_t kMinZlibStream = 6;            // header and Adler-32
constexpr size_t kStoredBlockMax = 65535;
constexpr uint8_t kWriterZlibHeader[2] = {0x78, 0x01};

// Table for the byte-at-a-time CRC-32 checked on every chunk, built at compile time; entry n is
// the register after shifting byte n through eight bits.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool isType(const uint8_t* p, const char* type) { return std::memcmp(p, type, 4) == 0; }

struct PngHeader {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colorType = 0, interlace = 0;
};

// Samples per pixel for each valid colour type; 0 marks an invalid type, which the caller rejects.
int channelsOf(uint8_t colorType) {
    switch (colorType) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

// Depths 1, 2 and 4 are allowed only for greyscale and palette images, which have one sample per
// pixel, so a sample never spans two bytes.
bool depthAllowed(uint8_t colorType, uint8_t depth) {
    if (depth == 8 || depth == 16) return true;
    return (colorType == 0 || colorType == 3) && (depth == 1 || depth == 2 || depth == 4);
}

// Returns whichever of left (a), above (b) and upper-left (c) is nearest to a + b - c, preferring
// a then b on ties; a=10, b=20, c=5 gives p=25 and distances 15, 5, 20, so b.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the row filters in place; each row is its filter byte and then
// rowBytes bytes. False on a filter type above 4.
bool unfilter(std::vector<uint8_t>& data, size_t rowBytes, uint32_t height, size_t step) {
    // Rows keep their filter byte, so they start stride bytes apart; step is the bytes of one
    // whole pixel, at least 1, used as the distance to the left neighbour.
    const size_t stride = rowBytes + 1;
    std::vector<uint8_t> zeroRow(rowBytes, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = data.data() + y * stride + 1;
        // The row above the first counts as all zeros. Working in place top-down and left to right
        // is correct because each predictor byte has already been restored.
        const uint8_t* prior = y == 0 ? zeroRow.data() : row - stride;
        switch (row[-1]) {
            // Types 1 to 4 are Sub, Up, Average and Paeth, all adding modulo 256; Sub starts at
            // step because the first pixel has no left neighbour and adds zero.
            case 0: break;
            case 1:
                for (size_t i = step; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
                break;
            case 2:
                for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
                break;
            case 3:
                for (size_t i = 0; i < rowBytes; ++i) {
                    const int a = i >= step ? row[i - step] : 0;
                    // The average is taken before the wrap: a=200 and prior 100 give 150.
                    row[i] = static_cast<uint8_t>(row[i] + ((a + prior[i]) >> 1));
                }
                break;
            case 4:
                for (size_t i = 0; i < rowBytes; ++i) {
                    const int a = i >= step ? row[i - step] : 0;
                    const int c = i >= step ? prior[i - step] : 0;
                    row[i] = static_cast<uint8_t>(row[i] + paeth(a, prior[i], c));
                }
                break;
            default: return false;
        }
    }
    return true;
}

struct Palette {
    std::array<uint8_t, 256 * 4> rgba{};
    int entries = 0;  // indices below this have a colour
};

Palette makePalette(const std::vector<uint8_t>& plte, const std::vector<uint8_t>& trns) {
    Palette palette;
    palette.entries = static_cast<int>(plte.size() / 3);
    for (int i = 0; i < palette.entries; ++i) {
        palette.rgba[i * 4 + 0] = plte[i * 3 + 0];
        palette.rgba[i * 4 + 1] = plte[i * 3 + 1];
        palette.rgba[i * 4 + 2] = plte[i * 3 + 2];
        // Entries beyond the tRNS data are opaque; tRNS bytes beyond the palette are unused.
        palette.rgba[i * 4 + 3] = static_cast<size_t>(i) < trns.size() ? trns[i] : 255;
    }
    return palette;
}

// Converts the unfiltered rows to RGBA8; false on a palette index without a
// colour. Of 16-bit samples only the high (first) byte is used.
bool convertRows(const std::vector<uint8_t>& data, size_t rowBytes, const PngHeader& h, const Palette& palette,
                 uint8_t* out) {
    const size_t stride = rowBytes + 1;
    const int channels = channelsOf(h.colorType);
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = data.data() + y * stride + 1;
        uint8_t* px = out + static_cast<size_t>(y) * h.width * 4;
        if (h.depth < 8) {
            const int depth = h.depth;
            // scale spreads the sample range over 0..255: mask 1, 3 or 15 gives 255, 85 or 17, so
            // the largest sample becomes 255.
            const unsigned mask = (1u << depth) - 1;
            const unsigned scale = 255 / mask;
            for (uint32_t x = 0; x < h.width; ++x, px += 4) {
                const size_t bit = static_cast<size_t>(x) * depth;
                // Samples are packed from the most significant bit: depth 2 at x=5 starts at bit
                // 10, so byte 1 shifted right by 4.
                const unsigned sample = (row[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
                if (h.colorType == 3) {
                    if (static_cast<int>(sample) >= palette.entries) return false;
                    std::memcpy(px, &palette.rgba[sample * 4], 4);
                } else {
                    const auto grey = static_cast<uint8_t>(sample * scale);
                    px[0] = px[1] = px[2] = grey;
                    px[3] = 255;
                }
            }
            continue;
        }
        if (h.colorType == 6 && h.depth == 8) {  // already RGBA8
            std::memcpy(px, row, static_cast<size_t>(h.width) * 4);
            continue;
        }
        // From here depth is 8 or 16; 16-bit samples are big-endian, so s[0] is the high byte and
        // bytesPerSample steps over the low one.
        const size_t bytesPerSample = h.depth / 8;
        const size_t pixelBytes = bytesPerSample * channels;
        for (uint32_t x = 0; x < h.width; ++x, px += 4) {
            const uint8_t* s = row + x * pixelBytes;
            switch (h.colorType) {
                case 0:
                    px[0] = px[1] = px[2] = s[0];
                    px[3] = 255;
                    break;
                case 2:
                    px[0] = s[0];
                    px[1] = s[bytesPerSample];
                    px[2] = s[2 * bytesPerSample];
                    px[3] = 255;
                    break;
                case 3:
                    if (s[0] >= palette.entries) return false;
                    std::memcpy(px, &palette.rgba[s[0] * 4], 4);
                    break;
                case 4:
                    px[0] = px[1] = px[2] = s[0];
                    px[3] = s[bytesPerSample];
                    break;
                // Only colour type 6 at depth 16 reaches this case: invalid types failed earlier
                // and type 6 at depth 8 was copied above.
                default:
                    px[0] = s[0];
                    px[1] = s[bytesPerSample];
                    px[2] = s[2 * bytesPerSample];
                    px[3] = s[3 * bytesPerSample];
                    break;
            }
        }
    }
    return true;
}

std::optional<PngImage> decodeUnchecked(const uint8_t* data, size_t size, const char** message) {
    auto fail = [message](const char* text) -> std::optional<PngImage> {
        *message = text;
        return std::nullopt;
    };
    if (size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
        return fail("not a PNG");

    PngHeader h;
    bool haveHeader = false, seenEnd = false;
    std::vector<uint8_t> plte, trns, stream;
    if (size >= kMinChunkWalk) {
        for (size_t pos = sizeof kPngSignature; size - pos >= kChunkFraming;) {
            if (seenEnd) break;
            const uint32_t length = be32(data + pos);
            // Compared with the bytes left after framing, so the body and CRC lie inside the
            // input.
            if (length > size - pos - kChunkFraming) return fail("truncated chunk");
            const uint8_t* type = data + pos + 4;
            const uint8_t* body = type + 4;
            // The CRC covers type and body but not the length field; 4 + length is computed as
            // size_t.
            if (crc32(type, 4 + static_cast<size_t>(length)) != be32(body + length)) return fail("chunk CRC mismatch");
            if (isType(type, "IHDR")) {
                if (length != kIhdrLength) return fail("bad IHDR");
                h.width = be32(body);
                h.height = be32(body + 4);
                h.depth = body[8];
                h.colorType = body[9];
                h.interlace = body[12];
                haveHeader = true;
            } else if (isType(type, "PLTE")) {
                if (length % 3 != 0 || length > kMaxPaletteBytes) return fail("bad PLTE");
                plte.assign(body, body + length);
            } else if (isType(type, "tRNS")) {
                // tRNS is kept only when it follows the IHDR of a palette image; for other colour
                // types it is ignored.
                if (haveHeader && h.colorType == 3) trns.assign(body, body + length);
            } else if (isType(type, "IDAT")) {
                // The zlib stream may be split over any number of IDAT chunks, so their bodies are
                // concatenated.
                stream.insert(stream.end(), body, body + length);
            } else if (isType(type, "IEND")) {
                // The loop stops at its next check, so bytes after IEND are never examined.
                seenEnd = true;
            }
            // Unknown chunk types are skipped once their CRC checks out, and a repeated IHDR or
            // PLTE replaces the earlier one.
            pos += kChunkFraming + length;
        }
    }

    if (!haveHeader || stream.empty()) return fail("missing IHDR/IDAT");
    if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide ||
        static_cast<uint64_t>(h.width) * h.height > kMaxPixels)
        return fail("unsupported dimensions");
    if (h.interlace != 0) return fail("interlaced PNG not supported");
    const int channels = channelsOf(h.colorType);
    if (channels == 0) return fail("bad color type");
    if (!depthAllowed(h.colorType, h.depth)) return fail("bad bit depth");
    if (h.colorType == 3 && plte.empty()) return fail("missing PLTE");
    // zlib header rules: compression method 8 in the low nibble of the first byte, both bytes read
    // as one number a multiple of 31, and no preset-dictionary bit.
    if (stream.size() < kMinZlibStream || (stream[0] & 0x0F) != 8 || (stream[0] * 256u + stream[1]) % 31 != 0 ||
        (stream[1] & 0x20) != 0)
        return fail("bad zlib header");

    const size_t bitsPerPixel = static_cast<size_t>(channels) * h.depth;
    // Example: a 10-pixel palette row at depth 4 has 4 bits per pixel, rowBytes (40 + 7) / 8 = 5
    // and step 1; 16-bit RGBA has 64 bits per pixel, so step 8.
    const size_t rowBytes = (h.width * bitsPerPixel + 7) / 8;
    const size_t step = bitsPerPixel / 8 > 1 ? bitsPerPixel / 8 : 1;
    // Each row adds one filter byte; inflation is capped at this total and must reach it exactly.
    const size_t expected = h.height * (rowBytes + 1);

    // The output grows as the stream proves it; reserving the declared size
    // up front would let a tiny file claim hundreds of megabytes.
    std::vector<uint8_t> raw;
    size_t consumed = 0;
    if (!inflateZlibBody(stream.data() + kZlibHeader, stream.size() - kZlibHeader, raw, expected, &consumed) ||
        raw.size() != expected)
        return fail("corrupt or oversized deflate stream");
    // The Adler-32 is checked only when four bytes follow the deflate data; a stream that ends
    // right there is accepted without it.
    const size_t trailer = kZlibHeader + consumed;
    if (stream.size() >= trailer + 4 && be32(stream.data() + trailer) != adler32(raw.data(), raw.size()))
        return fail("Adler-32 mismatch");
    // Frees the compressed data before the pixel buffer is allocated, lowering peak memory.
    stream = {};

    if (!unfilter(raw, rowBytes, h.height, step)) return fail("bad filter type");

    PngImage image;
    image.width = h.width;
    image.height = h.height;
    image.pixels.assign(static_cast<size_t>(h.width) * h.height * 4, 0);
    if (!convertRows(raw, rowBytes, h, makePalette(plte, trns), image.pixels.data()))
        return fail("palette index out of range");
    return image;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc) {
    // Inverting on entry and exit lets a result be passed back as crc to continue over further
    // bytes.
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::optional<PngImage> decodePng(const uint8_t* data, size_t size, std::string* error) {
    const char* message = nullptr;
    std::optional<PngImage> image;
    try {
        image = decodeUnchecked(data, size, &message);
    } catch (const std::bad_alloc&) {
        // Sizes are bounded, but a bounded size can still exceed what this
        // machine has; outside input must never end the program.
        image.reset();
        message = "out of memory";
    }
    if (!image && error) *error = message;
    return image;
}

std::optional<PngImage> readPngFile(const std::string& path, std::string* error) {
    auto fail = [error](const char* text) -> std::optional<PngImage> {
        if (error) *error = text;
        return std::nullopt;
    };
    std::vector<uint8_t> bytes;
    FileReadStatus status = FileReadStatus::Failed;
    try {
        status = readRegularFile(std::filesystem::path(path), kMaxFileSize, bytes);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    switch (status) {
    case FileReadStatus::Read:
        if (bytes.empty()) return fail("bad file size");
        break;
    case FileReadStatus::TooLarge:
        return fail("bad file size");
    case FileReadStatus::NotRegular:
        return fail(kNotRegularReason);
    default:
        return fail("cannot open file");
    }
    return decodePng(bytes.data(), bytes.size(), error);
}

void appendBe32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void appendPngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    // The length field counts only the data; the CRC covers type and data and is read back from
    // out after both are appended.
    appendBe32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBe32(out, crc32(out.data() + typeAt, 4 + data.size()));
}

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const uint8_t* rgba) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t rawSize = static_cast<size_t>(height) * (rowBytes + 1);
    std::vector<uint8_t> raw;
    raw.reserve(rawSize);
    for (uint32_t y = 0; y < height; ++y) {
        // Every row uses filter None, so the raw stream is the pixels with a zero byte before each
        // row.
        raw.push_back(0);  // filter type None
        const uint8_t* row = rgba + y * rowBytes;
        raw.insert(raw.end(), row, row + rowBytes);
    }

    // Example: 100 x 200 RGBA gives rawSize 200 * 401 = 80200, so two stored blocks of 65535 and
    // 14665 bytes; an empty image still gets one empty final block.
    const size_t blocks = rawSize == 0 ? 1 : (rawSize + kStoredBlockMax - 1) / kStoredBlockMax;
    std::vector<uint8_t> zlib;
    // Each stored block adds five header bytes: the block-type byte, LEN and its complement NLEN.
    zlib.reserve(sizeof kWriterZlibHeader + rawSize + 5 * blocks + 4);
    zlib.insert(zlib.end(), kWriterZlibHeader, kWriterZlibHeader + sizeof kWriterZlibHeader);
    size_t at = 0;
    do {
        const size_t len = rawSize - at < kStoredBlockMax ? rawSize - at : kStoredBlockMax;
        const bool last = at + len == rawSize;
        // Stored blocks stay byte-aligned; bit 0 marks the final block and the type bits stay 0
        // for stored data.
        zlib.push_back(last ? 0x01 : 0x00);
        zlib.push_back(static_cast<uint8_t>(len));
        zlib.push_back(static_cast<uint8_t>(len >> 8));
        zlib.push_back(static_cast<uint8_t>(~len));
        zlib.push_back(static_cast<uint8_t>(~len >> 8));
        zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + len);
        at += len;
    } while (at < rawSize);
    appendBe32(zlib, adler32(raw.data(), raw.size()));

    std::vector<uint8_t> header;
    header.reserve(kIhdrLength);
    appendBe32(header, width);
    appendBe32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filters, no interlace

    std::vector<uint8_t> out(kPngSignature, kPngSignature + sizeof kPngSignature);
    out.reserve(sizeof kPngSignature + 3 * kChunkFraming + kIhdrLength + zlib.size());
    appendPngChunk(out, "IHDR", header);
    appendPngChunk(out, "IDAT", zlib);
    appendPngChunk(out, "IEND", {});
    return out;
}

bool writePngFile(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba) {
    const std::vector<uint8_t> bytes = encodePng(width, height, rgba);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checking fail() after close also catches errors from the final flush, not only from the
    // write.
    file.close();
    return !file.fail();
}

}  // namespace zevrik
