#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher/windows_arguments.h"
#include "launcher/wrapper.h"
#include "launcher_test_support.h"
#include "tests/support/pipe_watchdog.h"

namespace launcher {
namespace {

TEST(WrapperTest, ExitCodeText) {
  const struct {
    std::optional<std::uint32_t> code;
    const char* text;
  } cases[] = {
      {std::nullopt, "?"}, {0u, "0"}, {1u, "1"}, {139u, "139"},
      {0xC0000005u, "-1073741819"},  // an access violation on Windows
      {0xFFFFFFFFu, "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(exitCodeText(c.code), c.text);
}

TEST(WrapperTest, LogTail) {
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\r\n";
  const struct {
    std::string log;
    std::string tail;
  } cases[] = {
      {twenty, "line 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20"},
      {"", ""},
      {"one", "one"},
      {"one\n", "one"},
      {"one\n\n", "one\n"},
      {"a\rb\r\n", "a\rb"},  // a CR not before LF stays
      {"ok\n\xFF\n", ""},     // not UTF-8: no tail at all
      {"caf\xC3\xA9\n", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(logTail(c.log), c.tail) << c.log;
  EXPECT_EQ(lastErrorText("1", ""), "The game exited with code 1.\n");
}

TEST(WrapperTest, CommandLineChoosesTheMode) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(isWrapperCommandLine(V{"launcher", "--run", "player"}));
  EXPECT_TRUE(isWrapperCommandLine(V{"launcher", "--run", "player", "a", "b"}));
  EXPECT_FALSE(isWrapperCommandLine(V{"launcher", "--run"}));
  EXPECT_FALSE(isWrapperCommandLine(V{"launcher", "--RUN", "player"}));
  EXPECT_FALSE(isWrapperCommandLine(V{"launcher", "x", "--run", "player"}));
  EXPECT_FALSE(isWrapperCommandLine(V{"launcher"}));
}

class WrapperRunTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = makeTempDir("wrap");
  std::filesystem::path logs = dir / "logs";
  std::filesystem::path stub = dir / "stub player";
  ~WrapperRunTest() override { std::filesystem::remove_all(dir); }
  std::optional<std::string> lastError() { return readFile(logs / kLastErrorName); }
};

TEST_F(WrapperRunTest, ExitCodesAndTheNotice) {
  writeScript(stub, "echo out\necho err >&2\nexit 0\n");
  EXPECT_EQ(runPlayerAndRecord(stub, {}, logs), 0u);
  EXPECT_FALSE(lastError());
  EXPECT_EQ(readFile(logs / kPlayerLogName), "err\n");  // standard output is not kept

  writeScript(stub, "i=1\nwhile [ $i -le 20 ]; do printf 'line %d\\r\\n' $i >&2; i=$((i+1)); done\nexit 1\n");
  EXPECT_EQ(runPlayerAndRecord(stub, {}, logs), 1u);
  EXPECT_EQ(lastError(), "The game exited with code 1.\nline 13\nline 14\nline 15\nline 16\nline 17\nline 18\n"
                         "line 19\nline 20");

  // A crash: the signal shows as 128 + its number, as shells report it.
  writeScript(stub, "echo dying >&2\nkill -SEGV $$\n");
  EXPECT_EQ(runPlayerAndRecord(stub, {}, logs), 139u);
  EXPECT_EQ(lastError(), "The game exited with code 139.\ndying");

  // A program that cannot start: code "?", the log emptied beforehand, and
  // the system's reason.
  EXPECT_EQ(runPlayerAndRecord(dir / "missing", {}, logs), std::nullopt);
  EXPECT_EQ(lastError(), "The game exited with code ?.\nCould not start the game: No such file or directory");
  EXPECT_EQ(readFile(logs / kPlayerLogName), "");
  EXPECT_FALSE(std::filesystem::exists(logs / (std::string(kLastErrorName) + ".tmp")));
}

TEST_F(WrapperRunTest, ArgumentsArriveUnchanged) {
  const auto record = dir / "argv.txt";
  writeScript(stub, "for a in \"$@\"; do printf '[%s]' \"$a\"; done > " + shellQuote(record.string()) + "\n");
  const std::vector<std::string> args = {"/discs/My Game (Disc 1).cue", "--settings", "say \"hi\"", "",
                                         "back\\slash\\", "it's", "$HOME", "*", "a;b|c"};
  EXPECT_EQ(runPlayerAndRecord(stub, args, logs), 0u);
  EXPECT_EQ(readFile(record),
            "[/discs/My Game (Disc 1).cue][--settings][say \"hi\"][][back\\slash\\][it's][$HOME][*][a;b|c]");
}

TEST_F(WrapperRunTest, LogFolderThatCannotBeMadeStillRunsThePlayer) {
  writeFile(logs, "a file where the folder should be");
  writeScript(stub, "exit 3\n");
  EXPECT_EQ(runPlayerAndRecord(stub, {}, logs), 3u);
  EXPECT_FALSE(std::filesystem::is_directory(logs));
}

// A log that is no regular file is never opened for the player (a pipe's
// open would wait for a reader, and the window is already closed): the
// player runs with the wrapper's standard error, and the notice says why.
TEST_F(WrapperRunTest, LogThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const auto log = logs / kPlayerLogName;
  const struct {
    const char* what;
    void (*make)(const std::filesystem::path&);
  } cases[] = {
      {"pipe", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"link to a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); }},
  };
  writeScript(stub, "echo err >&2\nexit 4\n");
  for (const auto& c : cases) {
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    c.make(log);
    zevrik::test::PipeWatchdog watchdog(log);
    EXPECT_EQ(runPlayerAndRecord(stub, {}, logs), 4u) << c.what;
    EXPECT_FALSE(watchdog.fired()) << c.what;
    EXPECT_EQ(lastError(), "The game exited with code 4.\nCould not write the log " + log.string() +
                               ": not a regular file")
        << c.what;
    EXPECT_FALSE(std::filesystem::is_regular_file(log)) << c.what;
  }
}

// A log that this run could not write still holds an earlier run's lines:
// the notice says why the log was not written and quotes none of them.
TEST_F(WrapperRunTest, ALogThatCannotBeWrittenIsNotQuoted) {
  const auto log = logs / kPlayerLogName;
  writeFile(log, "an earlier run\n");
  // No write bit at all: read-only, also for a process that may write anything.
  std::filesystem::permissions(log, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  writeScript(stub, "echo err >&2\nexit 5\n");
  EXPECT_EQ(runPlayerAndRecord(stub, {}, logs), 5u);
  EXPECT_EQ(lastError(), "The game exited with code 5.\nCould not write the log " + log.string() + ": read-only");
  EXPECT_EQ(readFile(log), "an earlier run\n");
}

// The program itself: "--run" runs the player, records it and starts the
// launcher again (which, with no display, only fails to open its window).
TEST_F(WrapperRunTest, LauncherProgramWrapperMode) {
  ScopedDataHome home;
  const auto record = dir / "argv.txt";
  writeScript(stub, "printf '%s|' \"$@\" > " + shellQuote(record.string()) + "\necho 'no disc' >&2\nexit 2\n");
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + shellQuote(home.root().string()) + " ";
  const auto r = runCommand(env + shellQuote(LAUNCHER_PROGRAM) + " --run " + shellQuote(stub.string()) +
                            " 'a b' '\"c\"' 2>/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(record), "a b|\"c\"|");
  EXPECT_EQ(readFile(home.logs() / kLastErrorName), "The game exited with code 2.\nno disc");

  // Anything but "--run <program>" opens the window; without a display that
  // fails with exit code 1 and "Error: ...".
  for (const std::string& args : std::vector<std::string>{"--run", "run " + shellQuote(stub.string()), "--RUN " + shellQuote(stub.string())}) {
    const auto w = runCommand(env + shellQuote(LAUNCHER_PROGRAM) + " " + args + " 2>&1");
    EXPECT_EQ(w.status, 1) << args;
    EXPECT_EQ(w.out.rfind("Error: ", 0), 0u) << w.out;
  }
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

// The Windows command line of the wrapper's child, checked against
// python's subprocess.list2cmdline (the C runtime's quoting rules).
TEST(WindowsCommandLineTest, MatchesTheRuntimeRules) {
  const std::vector<std::string> args = {
      "C:\\Program Files\\Zevrik\\zevrik_sdl.exe", "D:\\My Discs\\Game (Disc 1).cue", "", "plain", "say \"hi\"",
      "tail\\", "tail space\\", "a\\\\\"b", "tab\there", "\"", "\\\\server\\share\\x.cue", "line\nbreak"};
  const auto dir = makeTempDir("cmdline");
  std::string script = "import json, subprocess, sys\nargs = json.load(open(sys.argv[1]))\n"
                       "sys.stdout.write(subprocess.list2cmdline(args))\n";
  writeFile(dir / "quote.py", script);
  nlohmann::json list = args;
  writeFile(dir / "args.json", list.dump());
  const auto r = runCommand("python3 " + shellQuote((dir / "quote.py").string()) + " " +
                            shellQuote((dir / "args.json").string()));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(windowsCommandLine(args), r.out);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace launcher
