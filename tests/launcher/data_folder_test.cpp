#include <gtest/gtest.h>

#include "launcher/data_folder.h"
#include "launcher/platform.h"
#include "launcher_test_support.h"

namespace launcher {
namespace {

TEST(DataFolderTest, PathsFollowThePerUserFolder) {
  ScopedDataHome home;
  EXPECT_EQ(launcherConfigPath(), home.config());
  EXPECT_EQ(playerSettingsPath(), home.settings());
  EXPECT_EQ(logsDir(), home.logs());
  EXPECT_FALSE(std::filesystem::exists(home.data()));  // nothing is created by asking

  setenv("XDG_DATA_HOME", "", 1);
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(playerSettingsPath(), std::filesystem::path("/home/u/.local/share/Zevrik/Zevrik/settings.json"));
  unsetenv("HOME");
  EXPECT_EQ(launcherConfigPath(), std::filesystem::path("Zevrik/launcher.json"));
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(DataFolderTest, AtomicWriteCreatesFoldersAndReplaces) {
  ScopedDataHome home;
  ASSERT_FALSE(writeJsonAtomic(playerSettingsPath(), "{\"a\": 1}"));
  EXPECT_EQ(readFile(home.settings()), "{\"a\": 1}");
  ASSERT_FALSE(writeJsonAtomic(playerSettingsPath(), "{}"));
  EXPECT_EQ(readFile(home.settings()), "{}");
  EXPECT_FALSE(std::filesystem::exists(home.data() / "Zevrik" / "settings.json.tmp"));

  // A folder where the target's folder should be: an error, nothing written.
  writeFile(home.root() / "blocker", "x");
  const auto err = writeJsonAtomic(home.root() / "blocker" / "launcher.json", "{}");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->empty());
  // A folder in the way of the rename leaves it as it was.
  std::filesystem::create_directories(home.root() / "dir.json" / "inner");
  EXPECT_TRUE(writeJsonAtomic(home.root() / "dir.json", "{}"));
  EXPECT_TRUE(std::filesystem::is_directory(home.root() / "dir.json" / "inner"));
  // A target without extension goes through "name.json.tmp".
  ASSERT_FALSE(writeJsonAtomic(home.root() / "plain", "x"));
  EXPECT_EQ(readFile(home.root() / "plain"), "x");
}

// What can stand at a file the launcher replaces: a missing or plain file is
// written, a link is written where it leads and stays a link, a pipe or a
// folder (itself or behind a link) and anything at the temporary name that is
// no leftover file are left alone.
TEST(DataFolderTest, AtomicWriteReplacesOnlyARegularFileWhereLinksLead) {
  namespace fs = std::filesystem;
  enum Place { Missing, Plain, Link, LinkToMissing, Pipe, Folder, LinkToPipe, Leftover, LinkAtTemporary };
  struct Case {
    Place place;
    const char* name;
    bool written;
  };
  const Case cases[] = {
      {Missing, "missing", true},          {Plain, "plain file", true},
      {Link, "link to a file", true},      {LinkToMissing, "link to a missing file", true},
      {Pipe, "pipe", false},               {Folder, "folder", false},
      {LinkToPipe, "link to a pipe", false}, {Leftover, "leftover temporary file", true},
      {LinkAtTemporary, "link at the temporary name", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = makeTempDir("replace");
    const fs::path file = dir / "here" / "launcher.json";
    const fs::path tmp = dir / "here" / "launcher.json.tmp";
    const fs::path other = dir / "elsewhere" / "launcher.json";
    fs::create_directories(file.parent_path());
    fs::create_directories(other.parent_path());
    const bool linked = c.place == Link || c.place == LinkToMissing || c.place == LinkToPipe;
    const fs::path landing = linked ? other : file;
    switch (c.place) {
      case Missing:
        break;
      case Plain:
        writeFile(file, "old");
        break;
      case Link:
        writeFile(other, "old");
        fs::create_symlink(other, file);
        break;
      case LinkToMissing:
        fs::create_symlink("../elsewhere/launcher.json", file);
        break;
      case Pipe:
        ASSERT_EQ(runCommand("mkfifo " + shellQuote(file.string())).status, 0);
        break;
      case Folder:
        fs::create_directories(file / "inside");
        break;
      case LinkToPipe:
        ASSERT_EQ(runCommand("mkfifo " + shellQuote(other.string())).status, 0);
        fs::create_symlink(other, file);
        break;
      case Leftover:
        writeFile(file, "old");
        writeFile(tmp, "left over");
        break;
      case LinkAtTemporary:
        writeFile(file, "old");
        writeFile(dir / "elsewhere" / "other", "another file");
        fs::create_symlink(dir / "elsewhere" / "other", tmp);
        break;
    }
    const auto err = writeJsonAtomic(file, "{}");
    EXPECT_EQ(!err, c.written) << (err ? *err : "");
    if (c.written) {
      EXPECT_EQ(readFile(landing), "{}");
      EXPECT_EQ(fs::is_symlink(file), linked);
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
      EXPECT_FALSE(fs::exists(fs::symlink_status(other.string() + ".tmp")));
    } else {
      EXPECT_NE(err->find("not a regular file"), std::string::npos) << *err;
      EXPECT_TRUE(c.place != Pipe || fs::is_fifo(fs::symlink_status(file)));
      EXPECT_TRUE(c.place != Folder || fs::is_directory(file / "inside"));
      EXPECT_TRUE(c.place != LinkToPipe || (fs::is_symlink(file) && fs::is_fifo(other)));
      if (c.place == LinkAtTemporary) {
        EXPECT_EQ(readFile(file), "old");
        EXPECT_TRUE(fs::is_symlink(tmp));
        EXPECT_EQ(readFile(dir / "elsewhere" / "other"), "another file");
      }
    }
    fs::remove_all(dir);
  }
}

TEST(DataFolderTest, ResolveGameExe) {
  const auto dir = makeTempDir("exe");
  const auto self = dir / "launcher";
  const auto player = dir / platform::kPlayerProgramName;
  const auto other = dir / "other_player";
  writeFile(other, "");
  EXPECT_EQ(resolveGameExe(other.string(), self), other);
  EXPECT_EQ(resolveGameExe((dir / "missing").string(), self), std::nullopt);
  EXPECT_EQ(resolveGameExe(dir.string(), self), std::nullopt);  // a folder is not a program
  writeFile(player, "");
  EXPECT_EQ(resolveGameExe("", self), player);
  EXPECT_EQ(resolveGameExe(dir.string(), self), player);
  EXPECT_EQ(resolveGameExe((dir / "missing").string(), self), player);
  EXPECT_EQ(resolveGameExe("", std::nullopt), std::nullopt);
  // A relative path is checked in the working folder and given back as the
  // absolute path of the file checked, so no search for a program name can
  // start another one.
  const auto working = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const auto relative = resolveGameExe("other_player", self);
  std::filesystem::current_path(working);
  EXPECT_EQ(relative, other);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace launcher
