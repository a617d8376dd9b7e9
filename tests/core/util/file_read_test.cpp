// Reads of outside input: what each kind of path gives.
#include "core/util/file_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/odd_files.h"
#include "support/test_support.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace zevrik {
namespace {

TEST(FileRead, EachKindOfPath) {
    test::TempDir dir;
    test::writeFile(dir / "small", std::string("abc"));
    test::writeFile(dir / "empty", std::string());
    test::writeFile(dir / "ten", std::string(10, 'x'));
    // For each path: the expected status, contents, reported size and reason. Every read below
    // uses a 9-byte limit.
    struct Case {
        std::string path;
        FileReadStatus status;
        std::string text;
        uint64_t size;  // as reported; 0 when unknown
        std::string reason;
    };
    std::vector<Case> cases = {
        {(dir / "small").string(), FileReadStatus::Read, "abc", 3, ""},
        {(dir / "empty").string(), FileReadStatus::Read, "", 0, ""},
        {(dir / "ten").string(), FileReadStatus::TooLarge, "", 10, "larger than 9 bytes"},
        {(dir / "missing").string(), FileReadStatus::Missing, "", 0, "no such file"},
        {(dir / "small" / "below").string(), FileReadStatus::Failed, "", 0,
         std::make_error_code(std::errc::not_a_directory).message()},
    };
#ifdef _WIN32
    cases.pop_back();  // Windows calls that path missing
    // A device name and a named pipe open like files there. The pipe has an
    // instance for each of the two reads below.
    const std::string pipe = "\\\\.\\pipe\\zevrik-file-read-" + std::to_string(GetCurrentProcessId());
    HANDLE servers[2];
    for (HANDLE& server : servers) {
        // The instance cap of 2 lets both server handles exist at once under one name.
        server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 2, 0, 0, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
    }
    cases.push_back({pipe, FileReadStatus::NotRegular, "", 0, "not a regular file"});
    cases.push_back({"NUL", FileReadStatus::NotRegular, "", 0, "not a regular file"});
#endif
    for (const test::OddFileCase& odd : test::oddFileCases()) {
        test::makeOddFile(dir / odd.name, odd.kind);
        // Every odd file kind from the shared list must be rejected as NotRegular, with empty
        // text.
        cases.push_back({(dir / odd.name).string(), FileReadStatus::NotRegular, "", 0, "not a regular file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The outputs start out non-empty, so the checks show that readRegularFile overwrites
        // them: text is emptied on failure, reason is emptied on success, and size is set even
        // when unknown.
        std::string text = "old";
        uint64_t size = 0;
        std::string reason = "old";
        EXPECT_EQ(readRegularFile(c.path, 9, text, &size, &reason), c.status);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(reason, c.reason);
        // The byte-vector overload must likewise replace the earlier content and end equal to the
        // text result.
        std::vector<uint8_t> bytes = {1};
        EXPECT_EQ(readRegularFile(c.path, 9, bytes), c.status);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text);
    }
#ifdef _WIN32
    for (HANDLE server : servers) CloseHandle(server);
#endif
}

TEST(FileRead, RegularFileReadsAtAnyOffset) {
    test::TempDir dir;
    test::writeFile(dir / "data", std::string("0123456789"));
    RegularFile file;
    ASSERT_EQ(file.open(dir / "data"), FileReadStatus::Read);
    EXPECT_EQ(file.size(), 10u);
    char buffer[8] = {};
    // A short read at the end has no effect on a later read elsewhere.
    EXPECT_EQ(file.readAt(7, buffer, 8), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // An offset past the end yields 0 bytes.
    EXPECT_EQ(file.readAt(12, buffer, 8), 0u);
    bool failed = true;
    // failed starts out true, so a successful call must clear it.
    EXPECT_EQ(file.readAt(2, buffer, 4, &failed), 4u);
    EXPECT_EQ(std::string(buffer, 4), "2345");
    EXPECT_FALSE(failed);

    // A failed open leaves nothing open.
    std::string reason;
    // A failed open on an object that already held a file also leaves it closed.
    EXPECT_EQ(file.open(dir / "none", &reason), FileReadStatus::Missing);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0u);
    // On a closed file, readAt returns 0 and sets failed.
    EXPECT_EQ(file.readAt(0, buffer, 4, &failed), 0u);
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace zevrik
