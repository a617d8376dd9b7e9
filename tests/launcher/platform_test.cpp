// The OS layer on both sides (run natively and, from the Windows build, under
// Wine): starting a program with an argument vector, its exit code, its
// standard error kept in a file and its standard output discarded, and the
// per-user data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "launcher/data_folder.h"
#include "launcher/platform.h"
#include "launcher/wrapper.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest() {
    dir = fs::temp_directory_path() / ("zvk-launcher-platform-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
  }
  ~PlatformTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  const fs::path probe = platform::pathFromText(LAUNCHER_ARGS_PROBE);
};

TEST_F(PlatformTest, RunAndWaitPassesArgumentsKeepsStandardErrorAndExitCode) {
  const fs::path record = dir / "args.txt";
  const fs::path log = dir / "player.log";
  std::ofstream(log) << "an older run\n";
  const std::vector<std::string> extra = {"D:\\My Discs\\Game (Disc 1).cue", "", "say \"hi\"", "tail\\",
                                          "tail space\\", "a\\\\\"b", "tab\there", "\"", "caf\xC3\xA9 \xE6\x97\xA5"};
  std::vector<std::string> args = {platform::pathText(record), "7"};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto result = platform::runAndWait(probe, args, log);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exitCode, 7u);
  std::string expected;
  for (const auto& a : extra) expected += "[" + a + "]";
  EXPECT_EQ(readAll(record), expected);
  EXPECT_EQ(readAll(log), "err\n");  // emptied first; standard output went nowhere
#ifdef _WIN32
  // Windows exit codes are 32 bits: an access violation's reaches the notice.
  const auto crash = platform::runAndWait(probe, {platform::pathText(record), "3221225477"}, log);
  EXPECT_EQ(exitCodeText(crash.exitCode), "-1073741819");
#endif
  const auto missing = platform::runAndWait(dir / "no such player", {}, log);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.error.empty());
}

// Reading and the child's log take regular files only; anything else is
// refused without blocking (a named pipe's open would wait for its other end)
// and without being read, emptied or written, and the child runs anyway.
TEST_F(PlatformTest, OnlyRegularFilesAreReadOrTakeTheLog) {
  const fs::path file = dir / "file.txt";
  std::ofstream(file, std::ios::binary) << "0123456789";
  const auto whole = platform::readRegularFile(file, 10);
  EXPECT_EQ(whole.bytes, "0123456789");
  EXPECT_EQ(whole.size, 10u);
  const auto tooLarge = platform::readRegularFile(file, 9);
  EXPECT_FALSE(tooLarge.bytes);
  EXPECT_EQ(tooLarge.size, 10u);
  EXPECT_EQ(tooLarge.error, "");
  EXPECT_EQ(platform::readRegularFile(file, 4, true).bytes, "6789");
  EXPECT_FALSE(platform::readRegularFile(dir / "missing", 10).error.empty());

  std::vector<fs::path> others = {dir};
#ifdef _WIN32
  others.push_back("NUL");
#else
  others.push_back("/dev/null");
  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  others.push_back(pipe);
#endif
  const fs::path record = dir / "args.txt";
  for (const fs::path& other : others) {
    const auto read = platform::readRegularFile(other, 10);
    EXPECT_FALSE(read.bytes) << other;
    EXPECT_EQ(read.error, platform::kNotRegularFile) << other;
    const auto run = platform::runAndWait(probe, {platform::pathText(record), "5"}, other);
    EXPECT_EQ(run.exitCode, 5u) << other;
    EXPECT_EQ(run.logError, platform::kNotRegularFile) << other;
  }
}

TEST_F(PlatformTest, StartDetachedDoesNotWait) {
  const fs::path record = dir / "detached.txt";
  EXPECT_FALSE(platform::startDetached(probe, {platform::pathText(record), "0", "a b"}));
  for (int i = 0; i < 200 && readAll(record).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(readAll(record), "[a b]");
  EXPECT_TRUE(platform::startDetached(dir / "no such program", {}));
}

#ifdef _WIN32
void setAppData(const char* value) { _putenv_s("APPDATA", value); }

TEST(WindowsDataFolderTest, FollowsAppData) {
  const char* old = std::getenv("APPDATA");
  const std::string saved = old ? old : "";
  setAppData("C:\\Users\\u\\AppData\\Roaming");
  EXPECT_EQ(playerSettingsPath(), fs::path("C:\\Users\\u\\AppData\\Roaming\\Zevrik\\Zevrik\\settings.json"));
  EXPECT_EQ(launcherConfigPath(), fs::path("C:\\Users\\u\\AppData\\Roaming\\Zevrik\\launcher.json"));
  EXPECT_EQ(logsDir(), fs::path("C:\\Users\\u\\AppData\\Roaming\\Zevrik\\logs"));
  setAppData("");  // removes it: the folder is then relative to the working folder
  EXPECT_EQ(launcherConfigPath(), fs::path("Zevrik\\launcher.json"));
  setAppData(saved.c_str());
}
#endif

}  // namespace
}  // namespace launcher
