#include "core/util/replace_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/replace_cases.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

TEST(ReplaceFile, ReplacesOnlyARegularFileWhereLinksLead) {
    test::TempDir dir;
    const fs::path file = dir / "here" / "file";
    for (const test::ReplaceCase& c : test::kReplaceCases) {
        test::arrangePlace(file, c.place);
        // Looking first refuses what the replacement refuses, for the same
        // reason, and changes nothing (the outcome below is checked after).
        const ReplaceResult looked = checkReplacement(file.string());
        const ReplaceResult result = replaceFile(file.string(), "new", 3);
        EXPECT_EQ(looked.ok(), c.written) << c.name;
        if (!c.written) {
            EXPECT_EQ(looked.message(), result.message()) << c.name;
        }
        test::expectPlaceOutcome(file, c, result.ok(), result.message());
        if (c.written) {
            EXPECT_EQ(test::fileText(test::landingFile(file, c.place)), "new");
            continue;
        }
        // The refusal names what stood in the way; nothing was written.
        const bool temporaryInTheWay =
            c.place == test::FilePlace::LinkAtTemporaryName || c.place == test::FilePlace::FolderAtTemporaryName;
        EXPECT_EQ(result.message(), temporaryInTheWay
                                        ? "cannot write " + file.string() + ".tmp: already exists and is not a regular file"
                                        : "cannot replace " + file.string() + ": " + c.refusal)
            << c.name;
    }
}

TEST(ReplaceFile, TheOldFileStaysUntilTheNewOneIsInPlace) {
    test::TempDir dir;
    const fs::path target = dir / "config.json";
    // Moves over an existing file fail, as on hosts that do not replace on
    // rename; `failAt` makes the n-th move fail whatever it is, `failFrom`
    // every move from then on.
    auto fakeMove = [](int failAt, int& calls, int failFrom = 99) {
        return [failAt, failFrom, &calls](const fs::path& a, const fs::path& b, std::error_code& ec) {
            ++calls;
            if (calls == failAt || calls >= failFrom || fs::exists(b)) {
                ec = std::make_error_code(std::errc::permission_denied);
                return;
            }
            fs::rename(a, b, ec);
        };
    };

    test::writeFile(target, std::string("old"));
    int calls = 0;
    ReplaceResult result = replaceFile(target.string(), "new", 3, false, fakeMove(99, calls));
    EXPECT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(calls, 3);  // over the file, the old file aside, the new file in
    EXPECT_EQ(test::fileText(target), "new");
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
    EXPECT_FALSE(fs::exists(dir / "config.json.old"));

    // The new file cannot be moved in either: the old one is put back, the
    // written temporary file stays until the caller removes it.
    calls = 0;
    result = replaceFile(target.string(), "newer", 5, false, fakeMove(3, calls));
    EXPECT_EQ(result.step, ReplaceResult::Step::Move);
    EXPECT_EQ(test::fileText(target), "new");
    EXPECT_FALSE(fs::exists(dir / "config.json.old"));
    EXPECT_EQ(test::fileText(dir / "config.json.tmp"), "newer");
    EXPECT_EQ(result.message().rfind("cannot replace " + target.string() + ": ", 0), 0u) << result.message();
    removeTemporaryFile(result);
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));

    // Nor can the old one be put back: neither is at the path, and the
    // message says where each is; the new contents are not removed.
    calls = 0;
    result = replaceFile(target.string(), "newer", 5, false, fakeMove(99, calls, 3));
    EXPECT_EQ(result.step, ReplaceResult::Step::Move);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(test::fileText(dir / "config.json.old"), "new");
    EXPECT_EQ(result.aside, (dir / "config.json.old").string());
    EXPECT_TRUE(result.message().ends_with("; the old contents are in " + (dir / "config.json.old").string() +
                                           ", the new ones in " + (dir / "config.json.tmp").string()))
        << result.message();
    removeTemporaryFile(result);
    EXPECT_EQ(test::fileText(dir / "config.json.tmp"), "newer");
    fs::rename(dir / "config.json.old", target);
    fs::remove(dir / "config.json.tmp");

    // A read-only file is refused before anything moves, so the fallback
    // never replaces it either.
    test::writeFile(dir / "locked.json", std::string("locked"));
    fs::permissions(dir / "locked.json", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    calls = 0;
    result = replaceFile((dir / "locked.json").string(), "new", 3, false, fakeMove(99, calls));
    EXPECT_EQ(result.message(), "cannot replace " + (dir / "locked.json").string() + ": read-only");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(test::fileText(dir / "locked.json"), "locked");
    fs::permissions(dir / "locked.json", fs::perms::owner_write, fs::perm_options::add);

    // The old file cannot be moved aside: it stays where it is.
    calls = 0;
    result = replaceFile(target.string(), "newest", 6, false, fakeMove(2, calls));
    EXPECT_EQ(result.step, ReplaceResult::Step::Move);
    EXPECT_EQ(test::fileText(target), "new");

    // Something else has the aside name: it is not touched, nor the file.
    test::writeFile(dir / "config.json.old", std::string("mine"));
    calls = 0;
    result = replaceFile(target.string(), "newest", 6, false, fakeMove(99, calls));
    EXPECT_EQ(result.step, ReplaceResult::Step::Move);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(test::fileText(target), "new");
    EXPECT_EQ(test::fileText(dir / "config.json.old"), "mine");
}

// A copy replaces what stands at its name as every save does: where a link
// leads, never over a pipe, a folder or a read-only file; a new copy is as
// private as the file it copies.
TEST(CopyFileOver, CopiesWithTheChecksOfEverySave) {
    test::TempDir dir;
    const fs::path from = dir / "original";
    const fs::path copy = dir / "here" / "copy";
    test::writeFile(from, std::string("the original"));
    for (const test::ReplaceCase& c : test::kReplaceCases) {
        test::arrangePlace(copy, c.place);
        const ReplaceResult result = copyFileOver(from.string(), copy.string(), 1024);
        test::expectPlaceOutcome(copy, c, result.ok(), result.message());
        if (c.written) {
            EXPECT_EQ(test::fileText(test::landingFile(copy, c.place)), "the original") << c.name;
        }
    }
#ifndef _WIN32
    test::arrangePlace(copy, test::FilePlace::Missing);
    fs::permissions(from, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(copyFileOver(from.string(), copy.string(), 1024).ok());
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
#endif

    // A source that cannot be read (missing, or over the bound) is named;
    // what stands at the copy's name stays.
    const std::string before = test::fileText(copy);
    const std::pair<std::string, uint64_t> unreadable[] = {{(dir / "missing").string(), 1024}, {from.string(), 4}};
    for (const auto& [source, limit] : unreadable) {
        const ReplaceResult result = copyFileOver(source, copy.string(), limit);
        EXPECT_EQ(result.step, ReplaceResult::Step::Target);
        EXPECT_EQ(result.reason.rfind("cannot read " + source + ": ", 0), 0u) << result.reason;
        EXPECT_EQ(test::fileText(copy), before);
    }
}

#ifndef _WIN32
// The old file's permission bits are set only where the new file did not get
// them anyway; a file system that refuses to set them (FUSE, network mounts)
// does not stop the save, and the reason is logged once as a warning.
TEST(ReplaceFile, PermissionsThatCannotBeSetDoNotStopTheSave) {
    test::TempDir dir;
    const fs::path file = dir / "settings.json";
    const mode_t mask = ::umask(022);
    struct Case {
        fs::perms old;
        fs::perms saved;  // what the new file has: the old bits, or those the mask left
        int setCalls;
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms all = rw | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read |
                          fs::perms::others_write;
    const Case cases[] = {
        {rw, rw, 0},                                                               // created so: nothing to set
        {all, all & ~(fs::perms::group_write | fs::perms::others_write), 1},       // the mask took bits away
    };
    for (const Case& c : cases) {
        test::writeFile(file, std::string("old"));
        fs::permissions(file, c.old);
        int calls = 0;
        const ModeFunction refuse = [&calls](int, uint32_t, std::error_code& ec) {
            ++calls;
            ec = std::make_error_code(std::errc::operation_not_permitted);
        };
        testing::internal::CaptureStdout();
        const ReplaceResult result = replaceFile(file.string(), "new", 3, false, {}, refuse);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(test::fileText(file), "new");
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, c.saved);
        EXPECT_EQ(calls, c.setCalls);
        EXPECT_EQ(test::countOf(log, "[WARN ] [FILE] saved " + file.string() + ", but its permissions 0666 could "
                                     "not be kept (it now has 0644): Operation not permitted\n"),
                  static_cast<size_t>(c.setCalls))
            << log;
        EXPECT_EQ(test::countOf(log, "\n"), static_cast<size_t>(c.setCalls)) << log;
    }
    ::umask(mask);
}
#endif

}  // namespace
}  // namespace zevrik
