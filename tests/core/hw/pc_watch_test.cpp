// The pc set of a step hook: marks cover a word in every segment and mirror.
#include <gtest/gtest.h>

#include "core/hw/pc_watch.h"

namespace zevrik {
namespace {

TEST(PcWatch, MarksWordsAcrossSegmentsAndRanges) {
    PcWatch watch;
    EXPECT_FALSE(watch.marks(0x80010000));
    watch.mark(0x80010004);
    EXPECT_TRUE(watch.marks(0x80010004));
    EXPECT_TRUE(watch.marks(0xA0010004));  // kseg1
    EXPECT_TRUE(watch.marks(0x00210004));  // a RAM mirror
    EXPECT_FALSE(watch.marks(0x80010000));
    EXPECT_FALSE(watch.marks(0x80010008));

    watch.markRange(0x801FFFF8, 0x801FFFFF);  // the last two words of the window
    EXPECT_TRUE(watch.marks(0x801FFFF8));
    EXPECT_TRUE(watch.marks(0x801FFFFC));
    EXPECT_FALSE(watch.marks(0x801FFFF4));
    watch.markRange(0x80000101, 0x80000104);  // partial words at both ends count
    EXPECT_TRUE(watch.marks(0x80000100));
    EXPECT_TRUE(watch.marks(0x80000104));
    EXPECT_FALSE(watch.marks(0x80000108));

    watch.clear();
    EXPECT_FALSE(watch.marks(0x80010004));
    watch.markRange(0x80000000, 0x80400000);  // longer than the window: all of it
    EXPECT_TRUE(watch.marks(0x12345678));
    watch.clear();
    watch.markRange(0x80000010, 0x80000000);  // backwards: taken as wrapping, all of it
    EXPECT_TRUE(watch.marks(0x80000008));
}

}  // namespace
}  // namespace zevrik
