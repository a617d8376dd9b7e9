#pragma once
// What a writer that replaces a user's file can meet at the file's path, set
// up in a test folder, and what must become of each: a missing or plain file
// is written, a link is written where it leads (and stays a link), a pipe or a
// folder (itself or behind a link) is left alone, and so is anything at the
// temporary name that is not a leftover file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace zevrik::test {

enum class FilePlace {
    Missing,
    PlainFile,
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
};

inline constexpr ReplaceCase kReplaceCases[] = {
    {FilePlace::Missing, "missing", true},
    {FilePlace::PlainFile, "plain file", true},
    {FilePlace::LinkToFileElsewhere, "link to a file in another folder", true},
    {FilePlace::LinkToMissingFileElsewhere, "link to a missing file in another folder", true},
    {FilePlace::Pipe, "pipe", false},
    {FilePlace::Folder, "folder", false},
    {FilePlace::LinkToPipe, "link to a pipe", false},
    {FilePlace::LeftoverTemporaryFile, "leftover temporary file", true},
    {FilePlace::LinkAtTemporaryName, "link at the temporary name", false},
    {FilePlace::FolderAtTemporaryName, "folder at the temporary name", false},
};

inline constexpr char kOldContents[] = "old contents";
inline constexpr char kOtherContents[] = "another file's contents";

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
        writeFile(file, std::string(kOldContents));
        break;
    case FilePlace::LinkToFileElsewhere:
        writeFile(landing, std::string(kOldContents));
        fs::create_symlink(landing, file);
        break;
    case FilePlace::LinkToMissingFileElsewhere:
        fs::create_symlink(fs::path("..") / "elsewhere" / file.filename(), file);  // relative to the link
        break;
    case FilePlace::Pipe:
        ASSERT_EQ(runCommand("mkfifo " + quoted(file.string())), 0);
        break;
    case FilePlace::Folder:
        fs::create_directories(file / "inside");
        break;
    case FilePlace::LinkToPipe:
        ASSERT_EQ(runCommand("mkfifo " + quoted(landing.string())), 0);
        fs::create_symlink(landing, file);
        break;
    case FilePlace::LeftoverTemporaryFile:
        writeFile(file, std::string(kOldContents));
        writeFile(tmp, std::string("left over"));
        break;
    case FilePlace::LinkAtTemporaryName:
        writeFile(file, std::string(kOldContents));
        writeFile(elsewhere / "other", std::string(kOtherContents));
        fs::create_symlink(elsewhere / "other", tmp);
        break;
    case FilePlace::FolderAtTemporaryName:
        writeFile(file, std::string(kOldContents));
        fs::create_directory(tmp);
        break;
    }
}

inline std::string fileText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Checks what a writer left at `file` for case `c`; `succeeded` is what the
// writer reported.
inline void expectPlaceOutcome(const std::filesystem::path& file, const ReplaceCase& c, bool succeeded) {
    namespace fs = std::filesystem;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(succeeded, c.written);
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
        return;
    }
    switch (c.place) {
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
    if (c.place == FilePlace::Pipe || c.place == FilePlace::Folder || c.place == FilePlace::LinkToPipe) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(landing.string() + ".tmp", ignored)));
    }
}

}  // namespace zevrik::test
