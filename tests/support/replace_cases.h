#pragma once
// What a writer that replaces a user's file can meet at the file's path, set
// up in a test folder, and what must become of each: a missing or plain file
// is written (keeping the old file's permission bits), a link is written
// where it leads (and stays a link), a pipe or a folder (itself or behind a
// link) and a file the user may not write are left alone, and so is anything
// at the temporary name that is not a leftover file.
//
// Only the standard library and GoogleTest: the launcher's tests, which link
// none of the core's test helpers, run the same table.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zevrik::test {

enum class FilePlace {
    Missing,
    PlainFile,
    PrivateFile,
    ReadOnlyFile,
    LinkToFileElsewhere,
    LinkToMissingFileElsewhere,
    Pipe,
    Folder,
    LinkToPipe,
    LeftoverTemporaryFile,
    LinkAtTemporaryName,
    FolderAtTemporaryName,
};

struct ReplaceCase {
    FilePlace place;
    const char* name;
    bool written;
    const char* refusal;  // what a writer's refusal names; null for a case that is written
};

inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr const char* kReadOnly = "read-only";

// Windows here has no links or named pipes, and only one permission bit (the
// read-only attribute): its table is the cases it can make.
inline constexpr ReplaceCase kReplaceCases[] = {
    {FilePlace::Missing, "missing", true, nullptr},
    {FilePlace::PlainFile, "plain file", true, nullptr},
#ifndef _WIN32
    {FilePlace::PrivateFile, "private file (mode 0600)", true, nullptr},
#endif
    {FilePlace::ReadOnlyFile, "read-only file", false, kReadOnly},
#ifndef _WIN32
    {FilePlace::LinkToFileElsewhere, "link to a file in another folder", true, nullptr},
    {FilePlace::LinkToMissingFileElsewhere, "link to a missing file in another folder", true, nullptr},
    {FilePlace::Pipe, "pipe", false, kNotRegular},
#endif
    {FilePlace::Folder, "folder", false, kNotRegular},
#ifndef _WIN32
    {FilePlace::LinkToPipe, "link to a pipe", false, kNotRegular},
#endif
    {FilePlace::LeftoverTemporaryFile, "leftover temporary file", true, nullptr},
#ifndef _WIN32
    {FilePlace::LinkAtTemporaryName, "link at the temporary name", false, kNotRegular},
#endif
    {FilePlace::FolderAtTemporaryName, "folder at the temporary name", false, kNotRegular},
};

inline constexpr char kOldContents[] = "old contents";
inline constexpr char kOtherContents[] = "another file's contents";

namespace place_files {

inline void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every permission bit but the write bits; on Windows the read-only attribute.
inline void makeReadOnly(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

inline void makeFifo(const std::filesystem::path& path) {
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
#else
    FAIL() << "no named pipes here";
#endif
}

}  // namespace place_files

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool isReadOnly(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (fs::status(path, ignored).permissions() & write) == fs::perms::none;
}

// The file a case writes to: the path itself, or where its link leads.
inline std::filesystem::path landingFile(const std::filesystem::path& file, FilePlace place) {
    const bool linked = place == FilePlace::LinkToFileElsewhere || place == FilePlace::LinkToMissingFileElsewhere ||
                        place == FilePlace::LinkToPipe;
    return linked ? file.parent_path().parent_path() / "elsewhere" / file.filename() : file;
}

// Sets up `place` at `file`, whose folder holds nothing else; links lead
// into the folder "elsewhere" beside it.
inline void arrangePlace(const std::filesystem::path& file, FilePlace place) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // A read-only file of the case before is made writable, so that Windows
    // lets it go.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ignored);
    fs::remove_all(file, ignored);
    fs::remove_all(file.string() + ".tmp", ignored);
    const fs::path elsewhere = file.parent_path().parent_path() / "elsewhere";
    fs::remove_all(elsewhere, ignored);
    fs::create_directories(elsewhere);
    fs::create_directories(file.parent_path());
    const fs::path landing = landingFile(file, place);
    const std::string tmp = file.string() + ".tmp";
    switch (place) {
    case FilePlace::Missing:
        break;
    case FilePlace::PlainFile:
        place_files::write(file, kOldContents);
        break;
    case FilePlace::PrivateFile:
        place_files::write(file, kOldContents);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        break;
    case FilePlace::ReadOnlyFile:
        place_files::write(file, kOldContents);
        place_files::makeReadOnly(file);
        break;
    case FilePlace::LinkToFileElsewhere:
        place_files::write(landing, kOldContents);
        fs::create_symlink(landing, file);
        break;
    case FilePlace::LinkToMissingFileElsewhere:
        fs::create_symlink(fs::path("..") / "elsewhere" / file.filename(), file);  // relative to the link
        break;
    case FilePlace::Pipe:
        place_files::makeFifo(file);
        break;
    case FilePlace::Folder:
        fs::create_directories(file / "inside");
        break;
    case FilePlace::LinkToPipe:
        place_files::makeFifo(landing);
        fs::create_symlink(landing, file);
        break;
    case FilePlace::LeftoverTemporaryFile:
        place_files::write(file, kOldContents);
        place_files::write(tmp, "left over");
        break;
    case FilePlace::LinkAtTemporaryName:
        place_files::write(file, kOldContents);
        place_files::write(elsewhere / "other", kOtherContents);
        fs::create_symlink(elsewhere / "other", tmp);
        break;
    case FilePlace::FolderAtTemporaryName:
        place_files::write(file, kOldContents);
        fs::create_directory(tmp);
        break;
    }
}

// Checks what a writer left at `file` for case `c`; `succeeded` is what the
// writer reported, `message` what it said (a refusal names its reason).
inline void expectPlaceOutcome(const std::filesystem::path& file, const ReplaceCase& c, bool succeeded,
                               const std::string& message = "") {
    namespace fs = std::filesystem;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(succeeded, c.written) << message;
    const fs::path landing = landingFile(file, c.place);
    const fs::path elsewhere = file.parent_path().parent_path() / "elsewhere";
    const std::string tmp = file.string() + ".tmp";
    std::error_code ignored;
    if (c.written) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(landing, ignored)));
        EXPECT_NE(fileText(landing), kOldContents);
        EXPECT_FALSE(fileText(landing).empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(landing.string() + ".tmp", ignored)));
        if (landing != file) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file, ignored)));
            EXPECT_FALSE(fs::exists(fs::symlink_status(tmp, ignored)));  // written in the link's target folder
        }
        if (c.place == FilePlace::PrivateFile) {
            EXPECT_EQ(fs::status(file, ignored).permissions() & fs::perms::mask,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        return;
    }
    EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
    switch (c.place) {
    case FilePlace::ReadOnlyFile:
        EXPECT_EQ(fileText(file), kOldContents);
        EXPECT_TRUE(isReadOnly(file));
        break;
    case FilePlace::Pipe:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file, ignored)));
        break;
    case FilePlace::Folder:
        EXPECT_TRUE(fs::is_directory(file / "inside"));
        break;
    case FilePlace::LinkToPipe:
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file, ignored)));
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(landing, ignored)));
        break;
    case FilePlace::LinkAtTemporaryName:
        EXPECT_EQ(fileText(file), kOldContents);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tmp, ignored)));
        EXPECT_EQ(fileText(elsewhere / "other"), kOtherContents);
        break;
    case FilePlace::FolderAtTemporaryName:
        EXPECT_EQ(fileText(file), kOldContents);
        EXPECT_TRUE(fs::is_directory(tmp));
        break;
    default:
        ADD_FAILURE() << "a case that is written";
    }
    if (c.place != FilePlace::LinkAtTemporaryName && c.place != FilePlace::FolderAtTemporaryName) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(landing.string() + ".tmp", ignored)));
    }
}

// What a file holds that its reader cannot use (no settings, no
// configuration): a save over it keeps a copy first.
inline constexpr char kUnusableContents[] = "neither JSON nor key=value lines";

// A save over a file that its reader could not use first keeps a copy of it
// as "<file>.bak". `save` loads `file`, saves over it and returns whether
// that worked, with its message. With every place of the table at the file
// itself, the save is done or refused as every save is, and a copy is made
// only by a save that is done over a file that was there: a refused save
// leaves the folder as it was. With every place at the copy's name, the copy
// is written as every save writes (where a link leads, never over a pipe, a
// folder or a read-only file), and a copy that cannot be made stops the save.
inline void expectCopyOnlyBeforeASave(const std::filesystem::path& file,
                                      const std::function<bool(std::string& message)>& save) {
    namespace fs = std::filesystem;
    const fs::path copy = file.string() + ".bak";
    std::error_code ignored;
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(std::string("at the file: ") + c.name);
        fs::remove(copy, ignored);
        arrangePlace(file, c.place);  // kOldContents, which no reader can use
        std::string message;
        const bool saved = save(message);
        expectPlaceOutcome(file, c, saved, message);
        const bool wasThere = c.place == FilePlace::PlainFile || c.place == FilePlace::PrivateFile ||
                              c.place == FilePlace::LinkToFileElsewhere || c.place == FilePlace::LeftoverTemporaryFile;
        EXPECT_EQ(fs::exists(fs::symlink_status(copy, ignored)), c.written && wasThere);
        if (c.written && wasThere) {
            EXPECT_EQ(fileText(copy), kOldContents);
        }
        if (c.place == FilePlace::PrivateFile) {
            EXPECT_EQ(fs::status(copy, ignored).permissions() & fs::perms::mask,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    arrangePlace(file, FilePlace::Missing);
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(std::string("at the copy's name: ") + c.name);
        place_files::write(file, kUnusableContents);
        arrangePlace(copy, c.place);
        std::string message;
        const bool saved = save(message);
        expectPlaceOutcome(copy, c, saved, message);
        if (c.written) {
            EXPECT_EQ(fileText(landingFile(copy, c.place)), kUnusableContents);
            EXPECT_NE(fileText(file), kUnusableContents);
        } else {
            EXPECT_EQ(fileText(file), kUnusableContents);
        }
    }
}

#ifndef _WIN32
namespace unprivileged {

// Marks the running test skipped; a helper of its own, since GTEST_SKIP
// returns from the function it is written in.
inline void skipTest(const std::string& why) { GTEST_SKIP() << why; }

// The exit code of a child that could not become the user or reach what it
// needs, after writing why.
inline constexpr int kNotHad = 3;

// In the forked child: takes the user's ids, checks that it reaches `folder`
// and the system temp folder, and runs `body`; what kept it from running goes
// to the pipe end `reasons`.
inline void runChild(uid_t user, const std::filesystem::path& folder, const std::function<void()>& body,
                     int reasons) {
    const auto notHad = [reasons](const std::string& why) {
        const std::string text = why + ": " + std::strerror(errno);
        [[maybe_unused]] const ssize_t written = ::write(reasons, text.data(), text.size());
        ::_exit(kNotHad);
    };
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) notHad("cannot take its ids");
    // The body writes in `folder`, and the helpers it calls (a program run)
    // make scratch folders in the system temp folder.
    std::error_code noTemp;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
    for (const std::filesystem::path& needed : {folder, temp}) {
        if (::access(needed.c_str(), R_OK | W_OK | X_OK) != 0) notHad("cannot enter and write " + needed.string());
    }
    ::close(reasons);
    body();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace unprivileged

// Runs `body` as a user whom a file's mode bits bind, so that a file of mode
// 0200 cannot be read: directly, unless this process may read anything (root,
// as in CI); then in a child process as the unprivileged user 65534, to whom
// `folder` and everything in it are handed first. That user cannot enter
// root's 0700 home, where the checkout and its build may lie: a program the
// body runs is run from a copy in `folder` (see programCopy). Where the user
// cannot be had (no such id here, no right to change ids) or cannot enter
// `folder` or the system temp folder, the test is marked skipped with the
// reason and the body does not run. False when the body failed an
// expectation or could not run; true when it passed or the test is skipped.
inline bool asUnprivilegedUser(const std::filesystem::path& folder, const std::function<void()>& body) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
        body();
        return !::testing::Test::HasFailure();
    }
    constexpr uid_t kNobody = 65534;
    const std::string notHad = "needs the unprivileged user 65534, who cannot be had here: ";
    const auto handOver = [&](const fs::path& path) {
        if (::lchown(path.c_str(), kNobody, kNobody) == 0) return true;
        // EINVAL: no such id in this user namespace; EPERM: no right to give
        // files away.
        if (errno == EINVAL || errno == EPERM) {
            unprivileged::skipTest(notHad + "cannot hand " + path.string() + " to it: " + std::strerror(errno));
        } else {
            ADD_FAILURE() << "cannot hand " << path << " to user 65534: " << std::strerror(errno);
        }
        return false;
    };
    if (!handOver(folder)) return ::testing::Test::IsSkipped();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!handOver(entry.path())) return ::testing::Test::IsSkipped();
    }
    int reasons[2];
    if (::pipe2(reasons, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reasons[0]);
        unprivileged::runChild(kNobody, folder, body, reasons[1]);
    }
    ::close(reasons[1]);
    int status = -1;  // not an exit
    if (child > 0) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    char text[512];
    const ssize_t length = ::read(reasons[0], text, sizeof text);
    ::close(reasons[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == unprivileged::kNotHad && length > 0) {
        unprivileged::skipTest(notHad + std::string(text, static_cast<size_t>(length)));
        return true;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of `program` in `folder` (whose subfolder "bin" it makes), for a
// body run as the unprivileged user, who may not enter the build folder.
inline std::filesystem::path programCopy(const std::filesystem::path& program, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path copy = folder / "bin" / program.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// Files that are there but that a reader cannot read: one over its size
// bound, one the user may not read. Nothing of such a file was seen, so no
// save may replace it.
struct UnreadableFile {
    const char* name;
    bool tooLarge;  // else mode 0200
};

inline constexpr UnreadableFile kUnreadableFiles[] = {
    {"larger than the reader's bound", true},
    {"not readable (mode 0200)", false},
};

// Puts case `c` at `file` (for a reader bounded to `limit` bytes), runs
// `use` as a user the mode binds with the reason the core's reader gives for
// it, then checks that the file is as it was, with neither a copy (".bak")
// nor a temporary file beside it.
inline void useUnreadableFile(const std::filesystem::path& file, const UnreadableFile& c, uint64_t limit,
                              const std::function<void(const std::string& reason)>& use) {
    namespace fs = std::filesystem;
    SCOPED_TRACE(c.name);
    const std::string content = c.tooLarge ? "{}" + std::string(limit, ' ') : std::string("{\"audio\": {}}");
    place_files::write(file, content);
    fs::permissions(file, c.tooLarge ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_write);
    const std::string reason = c.tooLarge ? "larger than " + std::to_string(limit) + " bytes" : "Permission denied";
    EXPECT_TRUE(asUnprivilegedUser(file.parent_path(), [&] { use(reason); }));
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_TRUE(fileText(file) == content);
    EXPECT_FALSE(fs::exists(file.string() + ".bak"));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}
#endif

}  // namespace zevrik::test
