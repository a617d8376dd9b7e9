#ifndef _WIN32

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/platform.h"
#include "launcher/utf8_text.h"

extern char** environ;

namespace launcher::platform {

const char* const kPlayerProgramName = "zevrik_sdl";

int (*setFileMode)(int fd, mode_t mode) = ::fchmod;

namespace {

constexpr const char* kDialogProgram = "zenity";
constexpr std::size_t kMaxDialogAnswer = 64 * 1024;

std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Owns a file-actions object for the lifetime of one spawn.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// Waits for `pid`, retrying after interruptions.
std::optional<int> waitFor(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return std::nullopt;
  }
}

std::optional<std::uint32_t> exitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return static_cast<std::uint32_t>(128 + WTERMSIG(status));
  return std::nullopt;
}

// Opens the regular file at `path` (at the end of its links) with `flags`;
// -1 with `error` set otherwise. What is plainly no regular file is never
// opened (opening a device can act on it); what becomes one in between is
// opened without waiting (a pipe's open waits for its other end) and closed
// again unused. `info` is the open file's status.
int openRegular(const std::filesystem::path& path, int flags, struct stat& info, std::string& error) {
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = kNotRegularFile;
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errorText(errno);
    return -1;
  }
  if (::fstat(fd, &info) != 0) {
    error = errorText(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = kNotRegularFile;
  } else if (const int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    error = errorText(errno);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The standard-error file of a child: created or emptied. One without any
// write bit is kept as it is, also by a process that may write anything.
int openLog(const std::filesystem::path& path, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) {
    error = kReadOnlyFile;
    return -1;
  }
  const int fd = openRegular(path, O_WRONLY | O_CREAT, info, error);
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    error = errorText(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path, std::uintmax_t limit, bool tail) {
  FileRead result;
  struct stat info {};
  const int fd = openRegular(path, O_RDONLY, info, result.error);
  if (fd < 0) return result;
  result.size = static_cast<std::uintmax_t>(info.st_size);
  if (result.size <= limit || tail) {
    const std::uintmax_t start = result.size > limit ? result.size - limit : 0;
    std::string bytes(static_cast<std::size_t>(result.size - start), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.error = errorText(errno);
        break;
      }
      if (n == 0) break;  // it became shorter meanwhile
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (result.error.empty()) result.bytes = std::move(bytes);
  }
  ::close(fd);
  return result;
}

std::vector<std::string> programArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path userDataBase() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return {};
}

std::optional<std::filesystem::path> selfProgramPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::string pathText(const std::filesystem::path& path) { return toValidUtf8(path.native()); }

std::filesystem::path pathFromText(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string errorText(int code) { return std::strerror(code); }

std::optional<std::string> lookAtReplacedFile(const std::filesystem::path& path, ReplacedFile& file) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errorText(errno);
  file.keep = st.st_mode & 0777;
  // The system decides for this process; a file without any write bit is
  // read-only as well for a process it lets write anything (root).
  file.readOnly = (st.st_mode & 0222) == 0 || (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
  return std::nullopt;
}

std::optional<std::string> writeNewFileToDisk(const std::filesystem::path& path, std::string_view bytes,
                                              const ReplacedFile* replaced, std::string* warning) {
  // Made with the old file's bits from the start, so its contents are never
  // open to more users than before; where the mask for new files (umask) took
  // some away they are set again, so the bits come out exactly as they were.
  // A file system that has no such bits refuses that: the contents matter
  // more, so the file is written all the same.
  const mode_t mode = replaced ? static_cast<mode_t>(replaced->keep) : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errorText(errno);
  if (replaced) {
    struct stat made {};
    if ((::fstat(fd, &made) != 0 || (made.st_mode & 0777) != mode) && setFileMode(fd, mode) != 0 && warning) {
      *warning = errorText(errno);
    }
  }
  std::optional<std::string> error;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (!error && left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = errorText(n < 0 ? errno : EIO);
    } else {
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (!error && ::fsync(fd) != 0) error = errorText(errno);
  if (::close(fd) != 0 && !error) error = errorText(errno);
  return error;
}

std::optional<std::string> moveOverOnDisk(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errorText(errno);
  // The folder holds the new name; some file systems cannot flush a folder,
  // and the move stands anyway.
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

ChildResult runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::optional<std::filesystem::path>& stderrFile) {
  ChildResult result;
  int logFd = -1;
  if (stderrFile) logFd = openLog(*stderrFile, result.logError);

  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (logFd >= 0) posix_spawn_file_actions_adddup2(&fa.actions, logFd, STDERR_FILENO);

  const std::string prog = program.native();
  auto argv = argvOf(prog, args);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, prog.c_str(), &fa.actions, nullptr, argv.data(), environ);
  if (logFd >= 0) close(logFd);
  if (rc != 0) {
    result.error = errorText(rc);
    return result;
  }
  result.started = true;
  const auto status = waitFor(pid);
  if (!status) {
    result.error = errorText(errno);
    return result;
  }
  result.exitCode = exitCodeOf(*status);
  return result;
}

std::optional<std::string> startDetached(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) {
  const std::string prog = program.native();
  if (prog.empty()) return errorText(ENOENT);
  auto argv = argvOf(prog, args);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return errorText(rc);
  return std::nullopt;
}

namespace {

// Runs the desktop's dialog program and returns the first line it printed
// when it ended with success.
std::optional<std::filesystem::path> runDialog(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  FileActions fa;
  posix_spawn_file_actions_adddup2(&fa.actions, fds[1], STDOUT_FILENO);
  const std::string prog = kDialogProgram;
  auto argv = argvOf(prog, args);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, prog.c_str(), &fa.actions, nullptr, argv.data(), environ);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string answer;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      if (answer.size() < kMaxDialogAnswer) answer.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  const auto status = waitFor(pid);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  if (const auto nl = answer.find('\n'); nl != std::string::npos) answer.resize(nl);
  if (answer.empty()) return std::nullopt;
  return std::filesystem::path(answer);
}

}  // namespace

std::optional<std::filesystem::path> pickFile(const std::string& filterName, const std::string& extension) {
  std::vector<std::string> args = {"--file-selection"};
  if (!extension.empty()) args.push_back("--file-filter=" + filterName + " | *." + extension);
  return runDialog(args);
}

std::optional<std::filesystem::path> pickFolder() { return runDialog({"--file-selection", "--directory"}); }

namespace {

// Owners of fontconfig objects.
struct CharSet {
  FcCharSet* set = FcCharSetCreate();
  ~CharSet() {
    if (set) FcCharSetDestroy(set);
  }
};
struct Pattern {
  FcPattern* pattern;
  ~Pattern() {
    if (pattern) FcPatternDestroy(pattern);
  }
};

// The launcher's own fontconfig set-up, loaded on first use and released
// at exit (the library's shared one never is).
class FontConfig {
 public:
  static FcConfig* get() {
    static FontConfig instance;
    return instance.config_;
  }
  ~FontConfig() {
    if (config_) FcConfigDestroy(config_);
  }
  FontConfig(const FontConfig&) = delete;
  FontConfig& operator=(const FontConfig&) = delete;

 private:
  FontConfig() : config_(FcInitLoadConfigAndFonts()) {}
  FcConfig* config_;
};

bool formatLoadable(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string f = reinterpret_cast<const char*>(format);
  return f == "TrueType" || f == "CFF";
}

}  // namespace

std::optional<SystemFont> systemFontFor(const std::vector<char32_t>& chars) {
  if (chars.empty()) return std::nullopt;
  FcConfig* config = FontConfig::get();
  if (!config) return std::nullopt;
  CharSet wanted;
  if (!wanted.set) return std::nullopt;
  for (const char32_t c : chars) FcCharSetAddChar(wanted.set, c);
  Pattern pattern{FcPatternCreate()};
  if (!pattern.pattern) return std::nullopt;
  // Coverage of the characters decides first; among fonts that cover the
  // same, the Japanese forms of shared ideographs win (the game's first disc
  // is Japanese, and so are the folder names expected around it).
  FcPatternAddCharSet(pattern.pattern, FC_CHARSET, wanted.set);
  FcPatternAddString(pattern.pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddBool(pattern.pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern.pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern.pattern);
  FcResult result = FcResultNoMatch;
  Pattern font{FcFontMatch(config, pattern.pattern, &result)};
  if (!font.pattern) return std::nullopt;

  FcChar8* file = nullptr;
  int index = 0;
  FcCharSet* has = nullptr;
  if (FcPatternGetString(font.pattern, FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetInteger(font.pattern, FC_INDEX, 0, &index) != FcResultMatch ||
      FcPatternGetCharSet(font.pattern, FC_CHARSET, 0, &has) != FcResultMatch || !formatLoadable(font.pattern)) {
    return std::nullopt;
  }
  // The best match may still have none of them.
  if (FcCharSetIntersectCount(has, wanted.set) == 0) return std::nullopt;
  // The high half numbers named instances of a variable font.
  return SystemFont{std::filesystem::path(reinterpret_cast<const char*>(file)), index & 0xFFFF};
}

}  // namespace launcher::platform

#endif
