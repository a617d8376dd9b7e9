/*
 * Decodes raw DEFLATE data (RFC 1951) and computes zlib's Adler-32 checksum. inflateZlibBody reads
 * each block header and hands stored, fixed or dynamic blocks to an InflateReader. The reader
 * pulls bits least-significant-first from the input and decodes canonical Huffman codes built by
 * buildHuffman. It appends to `out` without ever letting it grow past expectedSize. Truncated or
 * malformed input makes every step return false. adler32 is a separate function that the decoder
 * never calls.
 */
#include "core/util/inflate.h"

#include <cassert>

namespace zevrik {
namespace {

// Symbol 256 ends a block; 257 to 285 start length/distance pairs.
constexpr int kEndOfBlock = 256;
// 286 and 287 exist in the fixed code's 288 symbols but are never valid in data.
constexpr int kMaxLengthCodes = 286;
constexpr int kMaxDistanceCodes = 30;
constexpr int kFixedLengthCodes = 288;
constexpr int kCodeLengthCodes = 19;
// The largest prime below 65536.
constexpr uint32_t kAdlerModulus = 65521;
// Bytes that can be summed before b might overflow 32 bits (zlib's NMAX).
constexpr size_t kAdlerBlock = 5552;

// RFC 1951 section 3.2.5.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code's lengths are stored (section 3.2.7).
constexpr uint8_t kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The fixed code of block type 1: literals 0 to 143 get 8 bits, 144 to 255 get 9, 256 to 279 get 7
// and 280 to 287 get 8; every distance code gets 5 bits. The tables are built once and shared.
struct FixedTables {
    HuffmanTable lengths;
    HuffmanTable distances;
    FixedTables() {
        uint8_t l[kFixedLengthCodes];
        for (int i = 0; i < kFixedLengthCodes; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        buildHuffman(lengths, l, kFixedLengthCodes);
        uint8_t d[kMaxDistanceCodes];
        for (uint8_t& x : d) x = 5;
        buildHuffman(distances, d, kMaxDistanceCodes);
    }
};

const FixedTables& fixedTables() {
    static const FixedTables tables;  // built on first use, thread-safe
    return tables;
}

// A literal/length or distance code is usable when it is complete, or
// incomplete with a single code.
bool usableCode(int status, const HuffmanTable& table, int n) {
    // n - counts[0] is the number of symbols that have a code. An oversubscribed code (negative
    // status) is never usable.
    return status == 0 || (status > 0 && n - table.counts[0] == 1);
}

}  // namespace

// Makes a canonical code: it counts lengths, then lists the coded symbols ordered by length and,
// within a length, by symbol value. It returns 0 for a complete code, a negative value when the
// code is oversubscribed and a positive count of unused 15-bit codes when it is incomplete. Every
// length must be at most kMaxBits. For example, lengths {2,1,2} give counts[1]=1 and counts[2]=2,
// so left goes 2-1=1, then 2-2=0; offsets are 0 and 1, and symbols become [1,0,2].
int buildHuffman(HuffmanTable& table, const uint8_t* lengths, int n) {
    for (uint16_t& c : table.counts) c = 0;
    for (int i = 0; i < n; ++i) ++table.counts[lengths[i]];
    table.symbols.clear();
    // All lengths zero: the empty table counts as complete, and any decode from it fails.
    if (table.counts[0] == n) return 0;
    int left = 1;
    for (int l = 1; l <= HuffmanTable::kMaxBits; ++l) {
        // Each level doubles the codes still free and uses up counts[l] of them.
        left = left * 2 - table.counts[l];
        if (left < 0) return left;
    }
    uint16_t offsets[HuffmanTable::kMaxBits + 1];
    offsets[1] = 0;
    // offsets[l] is where the first symbol of length l goes in `symbols`.
    for (int l = 1; l < HuffmanTable::kMaxBits; ++l) offsets[l + 1] = offsets[l] + table.counts[l];
    table.symbols.resize(n - table.counts[0]);
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) table.symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    return left;
}

// Running out of input sets outOfInput and returns 0, so callers check the flag after a group of
// reads. n=0 reads nothing and yields 0.
uint32_t InflateReader::bits(int n) {
    // Up to 7 bits are held between reads, so n up to 24 fits the 32-bit
    // buffer; the format never asks for more than 16.
    assert(n >= 0 && n <= kMaxFieldBits);
    while (bitCount < n) {
        if (position >= size) {
            outOfInput = true;
            return 0;
        }
        bitBuffer |= static_cast<uint32_t>(input[position++]) << bitCount;
        bitCount += 8;
    }
    const uint32_t value = bitBuffer & ((1u << n) - 1);
    bitBuffer >>= n;
    bitCount -= n;
    return value;
}

// Reads one bit at a time, most significant bit of the code first, and checks whether the code
// falls among the counts[l] codes of length l that start at `first`. With symbols [1,0,2] from
// {2,1,2}: bit 0 gives 0-1<0, so symbols[0]=1. Bits 1 then 0 miss at l=1 (index 1, first 2) and
// give code 2 at l=2, so 2-2<2 and the result is symbols[1]=0. It returns -1 when input runs out
// or no code fits within 15 bits.
int InflateReader::decodeSymbol(const HuffmanTable& table) {
    if (outOfInput) return -1;
    int code = 0, first = 0, index = 0;
    for (int l = 1; l <= HuffmanTable::kMaxBits; ++l) {
        // The decoder shares bitBuffer with bits(), so it draws leftover bits first and loads a
        // new byte only when none remain.
        if (bitCount == 0) {
            if (position >= size) {
                outOfInput = true;
                return -1;
            }
            bitBuffer = input[position++];
            bitCount = 8;
        }
        code |= static_cast<int>(bitBuffer & 1);
        bitBuffer >>= 1;
        --bitCount;
        const int count = table.counts[l];
        if (code - count < first) return table.symbols[index + code - first];
        index += count;
        first = (first + count) * 2;
        code *= 2;
    }
    return -1;
}

bool InflateReader::inflateStored(std::vector<uint8_t>& out, size_t expectedSize) {
    // Bits left after the 3-bit block header are discarded.
    bitBuffer = 0;  // the block starts at the next byte boundary
    bitCount = 0;
    // Relies on position ≤ size, which every read keeps.
    if (size - position < 4) return false;
    const uint32_t len = input[position] | input[position + 1] << 8;
    const uint32_t nlen = input[position + 2] | input[position + 3] << 8;
    position += 4;
    // NLEN must be the one's complement of LEN.
    if (len != (nlen ^ 0xFFFF)) return false;
    // No underflow here, because out.size() ≤ expectedSize holds on every path into a block.
    if (size - position < len || len > expectedSize - out.size()) return false;
    out.insert(out.end(), input + position, input + position + len);
    position += len;
    return true;
}

bool InflateReader::inflateFixed(std::vector<uint8_t>& out, size_t expectedSize) {
    const FixedTables& tables = fixedTables();
    return inflateCodes(tables.lengths, tables.distances, out, expectedSize);
}

bool InflateReader::inflateDynamic(std::vector<uint8_t>& out, size_t expectedSize) {
    // HLIT, HDIST and HCLEN. Five bits allow up to 288 lengths and 32 distances, so the values
    // past 286 and 30 are rejected.
    const int nlen = static_cast<int>(bits(5)) + 257;
    const int ndist = static_cast<int>(bits(5)) + 1;
    const int ncode = static_cast<int>(bits(4)) + 4;
    if (outOfInput || nlen > kMaxLengthCodes || ndist > kMaxDistanceCodes) return false;

    uint8_t codeLengths[kCodeLengthCodes] = {};
    // Code-length codes that are not sent stay 0.
    for (int i = 0; i < ncode; ++i) codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits(3));
    if (outOfInput) return false;
    HuffmanTable codeLengthCode;
    // Only a complete code-length code is accepted; an incomplete or oversubscribed one is
    // rejected.
    if (buildHuffman(codeLengthCode, codeLengths, kCodeLengthCodes) != 0) return false;

    uint8_t lengths[kMaxLengthCodes + kMaxDistanceCodes];
    const int total = nlen + ndist;
    int filled = 0;
    while (filled < total) {
        const int symbol = decodeSymbol(codeLengthCode);
        if (symbol < 0) return false;
        // Symbols 0–15 are lengths. 16 repeats the previous length 3–6 times, 17 writes 3–10 zeros
        // and 18 writes 11–138 zeros; for example, 18 with extra bits 127 gives 138 zeros.
        if (symbol < 16) {
            lengths[filled++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t repeated = 0;
        int times;
        if (symbol == 16) {
            if (filled == 0) return false;
            repeated = lengths[filled - 1];
            times = 3 + static_cast<int>(bits(2));
        } else if (symbol == 17) {
            times = 3 + static_cast<int>(bits(3));
        } else {
            times = 11 + static_cast<int>(bits(7));
        }
        // A run may cross from the literal/length lengths into the distance lengths, but it may
        // not pass their total.
        if (outOfInput || filled + times > total) return false;
        while (times-- > 0) lengths[filled++] = repeated;
    }
    // Without a code for end-of-block the block could never end.
    if (lengths[kEndOfBlock] == 0) return false;

    HuffmanTable lengthCode, distanceCode;
    if (!usableCode(buildHuffman(lengthCode, lengths, nlen), lengthCode, nlen)) return false;
    if (!usableCode(buildHuffman(distanceCode, lengths + nlen, ndist), distanceCode, ndist)) return false;
    return inflateCodes(lengthCode, distanceCode, out, expectedSize);
}

bool InflateReader::inflateCodes(const HuffmanTable& lengthCode, const HuffmanTable& distanceCode,
                                 std::vector<uint8_t>& out, size_t expectedSize) {
    // Loops until end-of-block. Every symbol is checked so that output never passes expectedSize.
    for (;;) {
        const int symbol = decodeSymbol(lengthCode);
        if (symbol < 0) return false;
        if (symbol < kEndOfBlock) {
            if (out.size() >= expectedSize) return false;
            out.push_back(static_cast<uint8_t>(symbol));
            continue;
        }
        if (symbol == kEndOfBlock) return true;
        if (symbol >= kMaxLengthCodes) return false;

        const int lengthIndex = symbol - 257;
        // For example, symbol 265 gives index 8, base 11 and 1 extra bit, so the length is 11 or
        // 12.
        const size_t length = kLengthBase[lengthIndex] + bits(kLengthExtra[lengthIndex]);
        const int distanceSymbol = decodeSymbol(distanceCode);
        if (distanceSymbol < 0 || distanceSymbol >= kMaxDistanceCodes || outOfInput) return false;
        const size_t distance = kDistanceBase[distanceSymbol] + bits(kDistanceExtra[distanceSymbol]);
        if (outOfInput) return false;
        const size_t produced = out.size();
        // Distances may reach back into bytes from earlier blocks, or into whatever `out` held
        // before the call, but not before its start.
        if (distance > produced || length > expectedSize - produced) return false;

        // Byte by byte: the copy may overlap the bytes it produces.
        out.resize(produced + length);
        // Pointers are taken after the resize, since the resize may move the buffer.
        uint8_t* to = out.data() + produced;
        const uint8_t* from = to - distance;
        // Distance 1 and length 5 repeat the last byte five times.
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// Reads blocks until one has its final bit set, appending to `out` without clearing it. `consumed`
// counts bytes up to the last one touched, including a partly used final byte. Success does not
// require `out` to reach expectedSize.
bool inflateZlibBody(const uint8_t* input, size_t size, std::vector<uint8_t>& out, size_t expectedSize,
                     size_t* consumed) {
    InflateReader reader;
    reader.input = input;
    reader.size = size;
    // Sets up the out.size() ≤ expectedSize rule that the block decoders rely on.
    if (out.size() > expectedSize) return false;
    for (;;) {
        const uint32_t final = reader.bits(1);
        const uint32_t type = reader.bits(2);
        if (reader.outOfInput) return false;
        bool good = false;
        switch (type) {
            case 0: good = reader.inflateStored(out, expectedSize); break;
            case 1: good = reader.inflateFixed(out, expectedSize); break;
            case 2: good = reader.inflateDynamic(out, expectedSize); break;
            // Block type 3 is reserved.
            default: return false;
        }
        if (!good || reader.outOfInput) return false;
        if (final) break;
    }
    if (consumed) *consumed = static_cast<size_t>(reader.position);
    return true;
}

// `a` starts at 1 and `b` at 0, so empty input gives 1. Both are reduced after each run of at most
// 5552 bytes, and the result is b << 16 | a.
uint32_t adler32(const uint8_t* data, size_t length) {
    uint32_t a = 1, b = 0;
    while (length > 0) {
        const size_t n = length < kAdlerBlock ? length : kAdlerBlock;
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
        data += n;
        length -= n;
    }
    return b << 16 | a;
}

}  // namespace zevrik
