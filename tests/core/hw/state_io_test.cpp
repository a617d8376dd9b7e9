/*
 * Tests StateIO both ways. Sample drives one field of each kind through a fixed order of calls,
 * and the same serialize runs for saving and for loading. A load must stop cleanly on a truncated
 * image, a wrong chunk tag, or a count too large for the bytes that remain, and refused container
 * reads leave the container unchanged. A failed read also leaves later fields untouched. The byte
 * format is shown directly: an 8-byte little-endian count, then little-endian elements.
 */
#include "core/hw/state_io.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace zevrik {
namespace {

// The one serialize order below defines both the save image and the load.
struct Sample {
    uint32_t word = 0;
    bool flag = false;
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> halves;
    std::deque<int16_t> samples;
    std::deque<std::pair<uint32_t, uint32_t>> pairs;
    uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;

    void serialize(StateIO& io) {
        io.chunkTag("SMPL");
        io.value(word);
        io.boolean(flag);
        io.string(name);
        io.byteVector(bytes);
        io.u16Vector(halves);
        io.i16Deque(samples);
        io.pairDeque(pairs);
        io.values(&a, &b, &c, &d, &e);
    }
    bool operator==(const Sample&) const = default;
};

Sample filled() {
    Sample s;
    s.word = 0xDEADBEEF;
    s.flag = true;
    s.name = "disc";
    s.bytes = {1, 2, 3};
    s.halves = {0x1234, 0x7FFF};
    s.samples = {-1, 5};
    s.pairs = {{1, 2}, {0xFFFFFFFF, 0}};
    // e has only its top bit set, so a value cut to fewer than 64 bits would not round-trip.
    s.a = 1, s.b = 2, s.c = 3, s.d = 4, s.e = 0x8000000000000000ull;
    return s;
}

std::vector<uint8_t> save(Sample s) {
    std::vector<uint8_t> out;
    StateIO io = StateIO::forSave(out);
    s.serialize(io);
    // A save leaves nothing remaining.
    EXPECT_EQ(io.remaining(), 0u);
    return out;
}

TEST(StateIOTest, RoundTripEndsAtTheLastByte) {
    const std::vector<uint8_t> image = save(filled());
    Sample back;
    StateIO io = StateIO::forLoad(image.data(), image.size());
    back.serialize(io);
    EXPECT_TRUE(io.ok);
    EXPECT_EQ(io.remaining(), 0u);
    EXPECT_EQ(back, filled());
}

TEST(StateIOTest, EveryTruncatedPrefixFailsCleanly) {
    const std::vector<uint8_t> image = save(filled());
    // Every prefix shorter than the full image, including length 0, must fail.
    for (size_t n = 0; n < image.size(); ++n) {
        Sample back;
        StateIO io = StateIO::forLoad(image.data(), n);
        back.serialize(io);
        EXPECT_FALSE(io.ok) << n;
    }
}

TEST(StateIOTest, WrongTagFailsEvenWhenTheRestFits) {
    std::vector<uint8_t> image = save(filled());
    image[0] = 'X';
    Sample back;
    StateIO io = StateIO::forLoad(image.data(), image.size());
    back.serialize(io);
    EXPECT_FALSE(io.ok);
    // After the tag check fails, no later field is written: everything keeps its default value.
    EXPECT_EQ(back, Sample{});
}

TEST(StateIOTest, ContainerEncodings) {
    std::vector<uint8_t> out;
    StateIO io = StateIO::forSave(out);
    std::vector<uint8_t> bytes{1, 2, 3};
    std::vector<uint16_t> halves{0x1234};
    io.byteVector(bytes);
    io.u16Vector(halves);
    // Three bytes after their count of 3, then a count of 1 and 0x1234 stored low byte first.
    const std::vector<uint8_t> expected{3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12};
    EXPECT_EQ(out, expected);
}

TEST(StateIOTest, CountsAreCheckedBeforeResizing) {
    // Count 5 with only 4 bytes behind it: refused, vector untouched.
    const std::vector<uint8_t> tooMany{5, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9};
    std::vector<uint8_t> v{7};
    StateIO io = StateIO::forLoad(tooMany.data(), tooMany.size());
    io.byteVector(v);
    EXPECT_FALSE(io.ok);
    EXPECT_EQ(v, std::vector<uint8_t>{7});

    // Loads one container from `bytes`: true when the load is refused and
    // the container left empty.
    auto refusedEmpty = [](const std::vector<uint8_t>& bytes, auto& container, auto read) {
        StateIO in = StateIO::forLoad(bytes.data(), bytes.size());
        (in.*read)(container);
        return !in.ok && container.empty();
    };

    // A huge count never allocates.
    const std::vector<uint8_t> huge{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    std::vector<uint64_t> big;
    EXPECT_TRUE(refusedEmpty(huge, big, &StateIO::u64Vector));

    // A count is checked as count x the element's stored size: u64 count 2
    // within the remaining 9 bytes but 16 bytes of elements is refused
    // before resizing, and so are other vectors and deques.
    std::vector<uint8_t> twoOfNine{2, 0, 0, 0, 0, 0, 0, 0};
    twoOfNine.resize(17, 0xAB);
    std::vector<uint8_t> fiveOfNine{5, 0, 0, 0, 0, 0, 0, 0};
    fiveOfNine.resize(17, 0xAB);
    std::vector<uint64_t> w;
    EXPECT_TRUE(refusedEmpty(twoOfNine, w, &StateIO::u64Vector));
    std::deque<std::pair<uint32_t, uint32_t>> pairs;
    EXPECT_TRUE(refusedEmpty(twoOfNine, pairs, &StateIO::pairDeque));
    std::deque<int16_t> d;
    EXPECT_TRUE(refusedEmpty(fiveOfNine, d, &StateIO::i16Deque));
    std::vector<uint32_t> words;
    EXPECT_TRUE(refusedEmpty(fiveOfNine, words, &StateIO::u32Vector));

    // Count 0 reads nothing more.
    const std::vector<uint8_t> zero(8, 0);
    std::vector<uint32_t> z{1, 2};
    StateIO io4 = StateIO::forLoad(zero.data(), zero.size());
    // A count of 0 succeeds and empties the existing vector.
    io4.u32Vector(z);
    EXPECT_TRUE(io4.ok);
    EXPECT_TRUE(z.empty());
}

TEST(StateIOTest, DequeShrinksFromTheBack) {
    std::vector<uint8_t> out;
    StateIO save = StateIO::forSave(out);
    std::deque<uint32_t> small{10};
    save.u32Deque(small);
    std::deque<uint32_t> d{1, 2, 3};
    StateIO load = StateIO::forLoad(out.data(), out.size());
    // Loading a one-element deque into a three-element one shrinks it to that single element.
    load.u32Deque(d);
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(d, std::deque<uint32_t>{10});
}

TEST(StateIOTest, EmptyLoadChangesNothing) {
    Sample s = filled();
    // With nothing to read, the tag check already fails and every field keeps its value.
    StateIO io = StateIO::forLoad(nullptr, 0);
    s.serialize(io);
    EXPECT_FALSE(io.ok);
    EXPECT_EQ(s, filled());
}

}  // namespace
}  // namespace zevrik
