#include <gtest/gtest.h>

#include "launcher/data_folder.h"
#include "launcher/platform.h"
#include "launcher_test_support.h"
#include "support/replace_cases.h"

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

// What can stand at a file the launcher replaces: the table every writer of
// user files runs.
TEST(DataFolderTest, AtomicWriteReplacesOnlyARegularFileWhereLinksLead) {
  const auto dir = makeTempDir("replace");
  const std::filesystem::path file = dir / "here" / "launcher.json";
  for (const auto& c : zevrik::test::kReplaceCases) {
    zevrik::test::arrangePlace(file, c.place);
    const auto err = writeJsonAtomic(file, "{}");
    zevrik::test::expectPlaceOutcome(file, c, !err, err.value_or(""));
    if (c.written) {
      EXPECT_EQ(readFile(zevrik::test::landingFile(file, c.place)), "{}") << c.name;
    }
  }
  std::filesystem::remove_all(dir);
}

// Every error of a save names the file it is about, then the reason.
TEST(DataFolderTest, AtomicWriteErrorsNameTheFile) {
  namespace fs = std::filesystem;
  ScopedDataHome home;
  const fs::path root = home.root();
  writeFile(root / "blocker", "x");
  fs::create_directories(root / "folder.json" / "inner");
  writeFile(root / "locked.json", "{}");
  fs::permissions(root / "locked.json", fs::perms::owner_read);
  fs::create_symlink("loop.json", root / "loop.json");
  fs::create_symlink(root / "gone" / "away.json", root / "dangling.json");
  const struct {
    fs::path target;
    fs::path named;     // the file the error is about
    std::string reason;  // empty: the system's text, whatever it is
  } cases[] = {
      {root / "blocker" / "launcher.json", root / "blocker", ""},
      {root / "folder.json", root / "folder.json", "not a regular file"},
      {root / "locked.json", root / "locked.json", "read-only"},
      {root / "loop.json", root / "loop.json", "Too many levels of symbolic links"},
      {root / "dangling.json", root / "gone" / "away.json.tmp", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    const auto err = writeJsonAtomic(c.target, "{\"a\": 1}");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind(c.named.string() + ": ", 0), 0u) << *err;
    if (!c.reason.empty()) {
      EXPECT_EQ(*err, c.named.string() + ": " + c.reason);
    }
  }
  EXPECT_EQ(readFile(root / "locked.json"), "{}");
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
