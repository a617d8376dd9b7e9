#include "core/util/replace_file.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

TEST(CopyFileOver, ReplacesWhatStandsThereAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    test::writeFile(dir / "from", std::string("new contents"));
    for (const bool present : {false, true}) {
        if (present) test::writeFile(dir / "to", std::string("old"));
        test::writeFile(dir / "to.tmp", std::string("left over"));
        std::error_code ec;
        copyFileOver(dir / "from", dir / "to", ec);
        EXPECT_FALSE(ec) << ec.message();
        const std::vector<uint8_t> copied = test::readFile(dir / "to");
        EXPECT_EQ(std::string(copied.begin(), copied.end()), "new contents");
        EXPECT_FALSE(fs::exists(dir / "to.tmp"));
    }
    std::error_code ec;
    copyFileOver(dir / "missing", dir / "to", ec);
    EXPECT_TRUE(ec);
    const std::vector<uint8_t> kept = test::readFile(dir / "to");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "new contents");
}

}  // namespace
}  // namespace zevrik
