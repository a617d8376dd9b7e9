// The guest toolchain builds PS-X executables that the loader can take.
#include <gtest/gtest.h>

#include <cstring>

#include "support/test_support.h"

namespace zevrik {
namespace {

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(GuestToolchainTest, HelloIsAPsxExecutable) {
    const std::vector<uint8_t> exe = test::readFile(test::guestProgram("hello"));
    ASSERT_GT(exe.size(), 2048u);
    EXPECT_EQ(std::memcmp(exe.data(), "PS-X EXE", 8), 0);
    EXPECT_EQ(word(exe, 0x10), 0x80010000u);  // pc0
    EXPECT_EQ(word(exe, 0x18), 0x80010000u);  // t_addr
    EXPECT_EQ(word(exe, 0x1C), exe.size() - 2048);
    EXPECT_EQ(word(exe, 0x1C) % 2048, 0u);
    // The first instruction of crt0 is a lui of _bss_start's high half into t0.
    EXPECT_EQ(word(exe, 2048) >> 16, 0x3C08u);
}

}  // namespace
}  // namespace zevrik
