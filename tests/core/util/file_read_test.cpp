// Whole-file reads of outside input: what each kind of path gives.
#include "core/util/file_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zevrik {
namespace {

TEST(FileRead, EachKindOfPath) {
    test::TempDir dir;
    test::writeFile(dir / "small", std::string("abc"));
    test::writeFile(dir / "empty", std::string());
    test::writeFile(dir / "ten", std::string(10, 'x'));
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        std::string path;
        FileReadStatus status;
        std::string text;
        uint64_t size;  // as reported; 0 when unknown
    };
    std::vector<Case> cases = {
        {(dir / "small").string(), FileReadStatus::Read, "abc", 3},
        {(dir / "empty").string(), FileReadStatus::Read, "", 0},
        {(dir / "ten").string(), FileReadStatus::TooLarge, "", 10},
        {(dir / "missing").string(), FileReadStatus::Missing, "", 0},
        {(dir / "folder").string(), FileReadStatus::NotRegular, "", 0},
    };
#ifndef _WIN32
    cases.push_back({"/dev/zero", FileReadStatus::NotRegular, "", 0});
    cases.push_back({"/dev/null", FileReadStatus::NotRegular, "", 0});
#endif
    for (const Case& c : cases) {
        std::string text = "old";
        uint64_t size = 0;
        EXPECT_EQ(readRegularFile(c.path, 9, text, &size), c.status) << c.path;
        EXPECT_EQ(text, c.text) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
        std::vector<uint8_t> bytes = {1};
        EXPECT_EQ(readRegularFile(c.path, 9, bytes), c.status) << c.path;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text) << c.path;
    }
}

}  // namespace
}  // namespace zevrik
