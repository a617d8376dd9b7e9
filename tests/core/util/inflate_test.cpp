/*
 * Checks the zlib inflater against Python's zlib. inflateZlibBody takes the stream after its
 * 2-byte header, an output vector, a size limit and an optional consumed count. It must reproduce
 * every oracle stream byte for byte, stop exactly at the Adler-32 trailer, and fail on truncation
 * or on a limit one byte short. After random bit flips it must fail, stay within the limit, or
 * give output whose checksum no longer matches the trailer. Hand-built streams from BitWriter
 * reach block types and symbols zlib never emits, and buildHuffman and adler32 are also checked on
 * their own.
 */
#include "core/util/inflate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zevrik {
namespace {

using Bytes = std::vector<uint8_t>;

// Streams made by zlib: three kinds of data, levels 0-9 with the default
// strategy, then the filtered, Huffman-only, RLE and fixed strategies.
constexpr const char* kZlibOracle = R"PY(
import os, random, sys, zlib
out = sys.argv[1]
rng = random.Random(1234)
data = {
    'random': bytes(rng.getrandbits(8) for _ in range(70000)),
    'text': b''.join(b'line %d of a repetitive log, value=%d\n' % (i, i % 17) for i in range(4000)),
    'runs': b''.join(bytes([rng.getrandbits(8)]) * rng.randint(1, 600) for _ in range(400)),
}
strategies = [(l, zlib.Z_DEFAULT_STRATEGY) for l in range(10)]
strategies += [(6, zlib.Z_FILTERED), (6, zlib.Z_HUFFMAN_ONLY), (6, zlib.Z_RLE), (6, zlib.Z_FIXED), (9, zlib.Z_FIXED)]
for name, raw in data.items():
    open(os.path.join(out, name + '.raw'), 'wb').write(raw)
    for level, strategy in strategies:
        c = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
        z = c.compress(raw) + c.flush()
        open(os.path.join(out, '%s_%d_%d.z' % (name, level, strategy)), 'wb').write(z)
)PY";

// One oracle stream: its file-name stem, the uncompressed bytes, and the full zlib stream with its
// header and trailer.
struct ZlibCase {
    std::string name;
    Bytes raw;
    Bytes stream;
};

const std::vector<ZlibCase>& zlibCases() {
    // Built once, on first use, and shared by every test. An empty list means Python failed; the
    // first test reports that through its count assertion, and the others then loop over nothing.
    static const std::vector<ZlibCase> cases = [] {
        std::vector<ZlibCase> out;
        test::TempDir dir;
        if (test::runPython(kZlibOracle, {dir.path().string()}) != 0) return out;
        for (const char* kind : {"random", "text", "runs"}) {
            const Bytes raw = test::readFile(dir / (std::string(kind) + ".raw"));
            // The strategy numbers are zlib's constant values (default 0, filtered 1, Huffman-only
            // 2, RLE 3, fixed 4), because the Python side names its files with those numbers.
            // Three kinds times fifteen settings give 45 cases.
            std::vector<std::pair<int, int>> settings;
            for (int level = 0; level <= 9; ++level) settings.push_back({level, 0});
            for (auto s : {std::pair{6, 1}, {6, 2}, {6, 3}, {6, 4}, {9, 4}}) settings.push_back(s);
            for (auto [level, strategy] : settings) {
                const std::string name =
                    std::string(kind) + "_" + std::to_string(level) + "_" + std::to_string(strategy);
                out.push_back({name, raw, test::readFile(dir / (name + ".z"))});
            }
        }
        return out;
    }();
    return cases;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

TEST(InflateTest, DecodesZlibStreamsByteExactly) {
    const auto& cases = zlibCases();
    ASSERT_EQ(cases.size(), 45u) << "python3 zlib oracle did not run";
    for (const ZlibCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        size_t consumed = 0;
        // Skips the two header bytes, with the limit set to the exact raw size.
        ASSERT_TRUE(inflateZlibBody(c.stream.data() + 2, c.stream.size() - 2, out, c.raw.size(), &consumed));
        EXPECT_EQ(out, c.raw);
        // The consumed count ends exactly where the Adler-32 trailer begins.
        ASSERT_EQ(consumed + 2 + 4, c.stream.size());
        // The trailer is a big-endian word read straight after the consumed body.
        EXPECT_EQ(adler32(out.data(), out.size()), be32(c.stream.data() + 2 + consumed));
    }
}

TEST(InflateTest, TruncatedAndLimitedStreamsFail) {
    for (const ZlibCase& c : zlibCases()) {
        SCOPED_TRACE(c.name);
        // Body without header and trailer, so each cut below truncates the compressed data itself.
        const Bytes body(c.stream.begin() + 2, c.stream.end() - 4);
        // Cuts at 0 bytes, 1 byte, a third, and one short of the end; every one must fail.
        for (size_t cut : {size_t(0), size_t(1), body.size() / 3, body.size() - 1}) {
            Bytes out;
            EXPECT_FALSE(inflateZlibBody(body.data(), cut, out, c.raw.size(), nullptr)) << cut;
        }
        // One byte short of the real size: rejected before any byte past the limit.
        Bytes out;
        // A limit one below the real output size must fail, and out may then hold at most that
        // many bytes.
        EXPECT_FALSE(inflateZlibBody(body.data(), body.size(), out, c.raw.size() - 1, nullptr));
        EXPECT_LE(out.size(), c.raw.size() - 1);
    }
}

TEST(InflateTest, BitFlipsFailOrAreCaughtByTheChecksum) {
    // Fixed seed, so the same bits flip on every run.
    std::mt19937 rng(99);
    for (const ZlibCase& c : zlibCases()) {
        SCOPED_TRACE(c.name);
        const uint32_t adler = be32(c.stream.data() + c.stream.size() - 4);
        for (int trial = 0; trial < 8; ++trial) {
            Bytes body(c.stream.begin() + 2, c.stream.end() - 4);
            // Any bit of the body can flip; header and trailer are left out.
            const size_t bit = rng() % (body.size() * 8);
            body[bit / 8] ^= uint8_t(1u << (bit % 8));
            Bytes out;
            const bool ok = inflateZlibBody(body.data(), body.size(), out, c.raw.size(), nullptr);
            EXPECT_LE(out.size(), c.raw.size());
            // A successful full-length decode passes only if it reproduces the data or if its
            // Adler-32 differs from the stored trailer, so that the checksum would catch it.
            if (ok && out.size() == c.raw.size()) {
                EXPECT_TRUE(out != c.raw ? adler32(out.data(), out.size()) != adler : true) << bit;
            }
        }
    }
}

// Bit writer for hand-made streams: fields least significant bit first,
// Huffman codes most significant bit first.
struct BitWriter {
    // Output so far; the last byte is only partly filled while used is nonzero.
    Bytes bytes;
    // Bits already placed in the last byte, 0 to 7. At 0, a new byte is opened before the next bit
    // goes in.
    int used = 0;
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 0) bytes.push_back(0);
            // Bit i of value lands in the next free position, low bits first.
            bytes.back() |= uint8_t(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    void code(uint32_t value, int n) {
        // Walks from the top bit down, so the code's most significant bit is written first.
        for (int i = n - 1; i >= 0; --i) put((value >> i) & 1, 1);
    }
};

TEST(InflateTest, HandMadeStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t limit;
        bool ok;
        Bytes expected;
        size_t consumed;
    };
    std::vector<Case> cases;
    // Final stored block of length 0; junk after it is neither read nor counted.
    cases.push_back({"empty stored", {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xAB}, 10, true, {}, 5});
    // The 5 bits after the stored header are skipped whatever they hold.
    cases.push_back({"stored skips bits", {0xF9, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, 10, true, {'h', 'i'}, 7});
    // NLEN 0xFFFC is the complement of 3, not of the LEN of 2.
    cases.push_back({"stored LEN/NLEN disagree", {0x01, 0x02, 0x00, 0xFC, 0xFF, 'h', 'i'}, 10, false, {}, 0});
    // LEN 3 with a matching NLEN, but only two data bytes follow.
    cases.push_back({"stored past input", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'h', 'i'}, 10, false, {}, 0});
    // Two stored bytes against a limit of 1.
    cases.push_back({"stored over limit", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, 1, false, {}, 0});
    // 0x07 sets the final bit and block type 3, which is reserved.
    cases.push_back({"block type 3", {0x07, 0x00}, 10, false, {}, 0});
    // A valid empty stored block that is not final, after which input ends before any further
    // block header.
    cases.push_back({"non-final then nothing", {0x00, 0x00, 0x00, 0xFF, 0xFF}, 10, false, {}, 0});
    {
        BitWriter w;  // fixed block: end of block only
        // Final bit, then type 1, fixed Huffman. End of block, symbol 256, is the 7-bit code 0, so
        // the whole stream is ten bits in two bytes.
        w.put(1, 1);
        w.put(1, 2);
        w.code(0, 7);
        cases.push_back({"fixed end only", w.bytes, 10, true, {}, 2});
    }
    {
        BitWriter w;  // fixed: literal x, then length 258 at distance 1
        w.put(1, 1);
        w.put(1, 2);
        // Fixed codes for literals 0 to 143 are 8 bits counting up from 0x30, and symbols 280 to
        // 287 are 8 bits counting up from 0xC0.
        w.code(0x30 + 'x', 8);
        w.code(0xC5, 8);  // symbol 285
        w.code(0, 5);     // distance symbol 0
        w.code(0, 7);
        // One literal plus a 258-byte copy at distance 1 makes 259 bytes. consumed counts the
        // partly used last byte.
        cases.push_back({"run of 259", w.bytes, 259, true, Bytes(259, 'x'), w.bytes.size()});
        // The same stream with a limit of 258, one short.
        cases.push_back({"run over limit", w.bytes, 258, false, {}, 0});
    }
    {
        BitWriter w;  // fixed: a match before any output
        w.put(1, 1);
        w.put(1, 2);
        w.code(0x01, 7);  // symbol 257: length 3
        w.code(0, 5);
        w.code(0, 7);
        // Distance 1 with no output yet would reach before the start.
        cases.push_back({"distance before start", w.bytes, 10, false, {}, 0});
    }
    for (int symbol : {286, 287}) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        // Symbols 286 and 287 get fixed codes 0xC6 and 0xC7 but have no length meaning, so
        // decoding must reject them.
        w.code(0xC0 + symbol - 280, 8);
        w.code(0, 5);
        cases.push_back({"length symbol 286/287", w.bytes, 10, false, {}, 0});
    }
    {
        BitWriter w;  // fixed: literal then distance symbol 30
        w.put(1, 1);
        w.put(1, 2);
        w.code(0x30 + 'a', 8);
        w.code(0x01, 7);
        // Only distance symbols 0 to 29 are defined, so 30 must be rejected after the length-3
        // symbol.
        w.code(30, 5);
        w.code(0, 7);
        cases.push_back({"distance symbol 30", w.bytes, 10, false, {}, 0});
    }
    // Dynamic blocks; the code-length code gives symbols 0 and 1 one bit each
    // (stored lengths in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1).
    auto dynamicHeader = [](BitWriter& w, int hlit) {
        // Final, type 2 dynamic, then HLIT, HDIST and HCLEN fields. HLIT + 257 literal/length
        // lengths follow the code-length table.
        w.put(1, 1);
        w.put(2, 2);
        w.put(hlit, 5);
        w.put(0, 5);   // one distance code
        w.put(14, 4);  // 18 code-length lengths, up to the one of symbol 1
        // Positions 3 and 17 of that order are symbols 0 and 1, so code 0 means length 0 and code
        // 1 means length 1.
        for (int i = 0; i < 18; ++i) w.put(i == 3 || i == 17 ? 1 : 0, 3);
    };
    {
        BitWriter w;  // literal/length code: only symbol 256, length 1
        dynamicHeader(w, 0);
        // 258 lengths: 257 literal/length codes for hlit 0, plus the one distance code. Only 256
        // gets length 1.
        for (int s = 0; s < 258; ++s) w.code(s == 256 ? 1 : 0, 1);
        // In a one-symbol code, code 0 decodes as 256, and the stream is accepted.
        w.code(0, 1);  // end of block
        cases.push_back({"dynamic single code", w.bytes, 10, true, {}, w.bytes.size()});
    }
    {
        BitWriter w;  // two codes of length 2 (literal 'a' and 256) and nothing else
        w.put(1, 1);
        w.put(2, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(15, 4);  // 19 lengths: symbols 0 and 2 one bit each
        // Positions 3 and 15 are symbols 0 and 2. With both at one bit, code 0 is symbol 0 and
        // code 1 is length 2.
        for (int i = 0; i < 19; ++i) w.put(i == 3 || i == 15 ? 1 : 0, 3);
        for (int s = 0; s < 258; ++s) w.code(s == 'a' || s == 256 ? 1 : 0, 1);  // 1 = symbol 2
        w.code(0, 2);
        // Two codes of length 2 fill only half the code space, so the table is incomplete and must
        // be rejected.
        cases.push_back({"dynamic incomplete", w.bytes, 10, false, {}, 0});
    }
    {
        BitWriter w;  // HLIT 30: 287 literal/length codes
        dynamicHeader(w, 30);
        // 257 + 30 makes 287 literal/length codes, above the 286 allowed, and must be rejected.
        cases.push_back({"HLIT 30", w.bytes, 10, false, {}, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        // Sentinel value: a failed decode must leave consumed untouched.
        size_t consumed = 12345;
        EXPECT_EQ(inflateZlibBody(c.stream.data(), c.stream.size(), out, c.limit, &consumed), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(consumed, c.consumed);
        } else {
            EXPECT_EQ(consumed, 12345u);
        }
    }
}

TEST(InflateTest, ReadsTheShortfallAsSuccess) {
    const Bytes stream = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
    Bytes out;
    // The limit is only an upper bound: two bytes out of an allowed 100 still succeed.
    EXPECT_TRUE(inflateZlibBody(stream.data(), stream.size(), out, 100, nullptr));
    EXPECT_EQ(out.size(), 2u);
}

TEST(InflateTest, BuildHuffmanStatus) {
    HuffmanTable t;
    const uint8_t complete[] = {1, 2, 3, 3};
    // Lengths 1, 2, 3 and 3 use the whole code space, so the status is 0 and the symbols are
    // listed in code order.
    EXPECT_EQ(buildHuffman(t, complete, 4), 0);
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{0, 1, 2, 3}));
    const uint8_t over[] = {1, 1, 1};
    // Three one-bit codes oversubscribe the space: negative status.
    EXPECT_LT(buildHuffman(t, over, 3), 0);
    const uint8_t under[] = {2, 0, 2};
    // Two two-bit codes leave half the space unused: positive status.
    EXPECT_GT(buildHuffman(t, under, 3), 0);
    const uint8_t none[] = {0, 0};
    // All lengths zero count as complete, status 0.
    EXPECT_EQ(buildHuffman(t, none, 2), 0);
}

TEST(InflateTest, Adler32) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // a = 1 + 97 + 98 + 99 = 295; b sums a after each byte, 98 + 196 + 295 = 589.
    EXPECT_EQ(adler32(abc, 3), 589u * 65536 + 295);
    EXPECT_EQ(adler32(nullptr, 0), 1u);
    // Long input of 0xFF exercises the deferred modulus.
    const Bytes ff(100000, 0xFF);
    // The reference reduces after every byte, so it checks an implementation that defers the
    // modulus across many bytes.
    uint32_t a = 1, b = 0;
    for (uint8_t x : ff) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(adler32(ff.data(), ff.size()), b << 16 | a);
}

}  // namespace
}  // namespace zevrik
