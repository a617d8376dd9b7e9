#pragma once
// DEFLATE decoder (RFC 1951) for the PNG reader, with a hard limit on the
// output size, and the Adler-32 checksum of the zlib format (RFC 1950).
// Symbols are decoded bit by bit with the canonical-code walk: small and
// exact rather than fast.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevrik {

// A canonical Huffman code given by its code lengths.
struct HuffmanTable {
    static constexpr int kMaxBits = 15;
    uint16_t counts[kMaxBits + 1] = {};  // [0]: symbols without a code; [l]: codes of length l
    std::vector<uint16_t> symbols;       // by code length, then by symbol value
};

// Fills `table` from `n` code lengths (0..15). Returns 0 for a complete code
// (or one with no codes at all), a negative value when over-subscribed and a
// positive one when incomplete.
int buildHuffman(HuffmanTable& table, const uint8_t* lengths, int n);

struct InflateReader {
    const uint8_t* input = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;  // next input byte not yet loaded
    uint32_t bitBuffer = 0; // next bit lowest; fewer than 8 bits between reads
    int32_t bitCount = 0;
    bool outOfInput = false;

    // The largest count `bits` takes: the widest field of the format (LEN and
    // NLEN are read as bytes; extra bits are at most 13).
    static constexpr int kMaxFieldBits = 16;

    // Next n bits (0..kMaxFieldBits), first bit lowest; 0 once input ran out.
    uint32_t bits(int n);
    // Next symbol of `table`, or -1 (no such code, or input ran out).
    int decodeSymbol(const HuffmanTable& table);

    bool inflateStored(std::vector<uint8_t>& out, size_t expectedSize);
    bool inflateFixed(std::vector<uint8_t>& out, size_t expectedSize);
    bool inflateDynamic(std::vector<uint8_t>& out, size_t expectedSize);
    bool inflateCodes(const HuffmanTable& lengthCode, const HuffmanTable& distanceCode, std::vector<uint8_t>& out,
                      size_t expectedSize);
};

// Decodes DEFLATE blocks up to the final one, appending to `out` but never
// past `expectedSize` bytes in all. On success stores the number of input
// bytes consumed (when `consumed` is given) and returns true; it does not
// check that `out` reached `expectedSize`. On failure `out` holds what was
// decoded before the error.
bool inflateZlibBody(const uint8_t* input, size_t size, std::vector<uint8_t>& out, size_t expectedSize,
                     size_t* consumed);

uint32_t adler32(const uint8_t* data, size_t length);

}  // namespace zevrik
