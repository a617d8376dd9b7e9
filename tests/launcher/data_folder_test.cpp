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
