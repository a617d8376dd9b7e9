// A virtual X display (Xvfb) with the launcher window in it, driven by
// xdotool and read back as pictures with imagemagick's import.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "launcher_test_support.h"

extern char** environ;

namespace launcher {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  struct Rgb {
    int r, g, b;
  };
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  static bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  // Pixels in [x0,x1) x [y0,y1) within `tolerance` of `colour`.
  int count(int x0, int y0, int x1, int y1, Rgb colour, int tolerance = 12) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += near(at(x, y), colour, tolerance);
    }
    return n;
  }
  int countIf(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& pred) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += pred(at(x, y));
    }
    return n;
  }
  // Anti-aliased text seldom reaches its full colour: these tell the hue.
  static bool reddish(Rgb c) { return c.r > 100 && c.r > 2 * c.g + 20 && c.r > 2 * c.b + 20; }
  static bool greyish(Rgb c) {
    return c.r > 60 && std::abs(c.r - c.g) < 12 && c.b >= c.r - 4 && c.b - c.r < 20;
  }
  bool save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<bool>(out);
  }
};

// Parses a binary PPM (P6, maxval 255).
inline std::optional<Picture> parsePpm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255) return std::nullopt;
  in.get();
  Picture p{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 3)};
  in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(p.rgb.size())) return std::nullopt;
  return p;
}

inline pid_t spawnWithEnv(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                          int stdoutFd = -1) {
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& x : extraEnv) overridden |= x.substr(0, x.find('=')) == key;
    if (!overridden) env.push_back(entry);
  }
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Xvfb on a display number it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    if (!haveProgram("Xvfb") || !haveProgram("xdotool") || !haveProgram("import")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawnWithEnv({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x1000x24", "-noreset", "-nolisten",
                         "tcp"},
                        {});
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

  CommandResult run(const std::string& command) const { return runCommand("DISPLAY=" + name_ + " " + command); }

  std::optional<Picture> screenshot() const {
    const auto r = run("import -window root -depth 8 ppm:- 2>/dev/null");
    if (r.status != 0) return std::nullopt;
    return parsePpm(r.out);
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The launcher program in window mode on a virtual display.
class LauncherWindow {
 public:
  LauncherWindow(const VirtualDisplay& display, const ScopedDataHome& home, const std::string& pathPrefix = "")
      : display_(display) {
    // The release check at start-up meets a proxy that refuses at once.
    std::vector<std::string> env = {"DISPLAY=" + display.name(), "XDG_DATA_HOME=" + home.root().string(),
                                    "HTTPS_PROXY=http://127.0.0.1:9", "https_proxy=http://127.0.0.1:9",
                                    "ALL_PROXY=http://127.0.0.1:9", "all_proxy=http://127.0.0.1:9"};
    if (!pathPrefix.empty()) {
      const char* path = std::getenv("PATH");
      env.push_back("PATH=" + pathPrefix + ":" + (path ? path : "/usr/bin:/bin"));
    }
    pid_ = spawnWithEnv({LAUNCHER_PROGRAM}, env);
  }
  ~LauncherWindow() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Waits for the window to be mapped and its first frames drawn (the Play
  // button's red row appears).
  bool waitShown() {
    const bool mapped = waitUntil(
        [&] { return display_.run("xdotool search --onlyvisible --name '^Zevrik$' >/dev/null 2>&1").status == 0; },
        std::chrono::seconds(20));
    if (!mapped) {
      ADD_FAILURE() << "the launcher window did not appear on " << display_.name();
      return false;
    }
    // The first frames come from a software OpenGL driver in a sanitized
    // build: on a loaded machine they can take far longer than a wait for a
    // change in a running window, so this one waits longer.
    const bool drawn = waitFor([](const Picture& p) { return playButtonTop(p) > 0; }, std::chrono::seconds(60));
    if (!drawn && last_) {
      const auto path = std::filesystem::temp_directory_path() / "zvk-launcher-failed-shot.ppm";
      last_->save(path);
      ADD_FAILURE() << "no Play button drawn; last picture in " << path;
    }
    return drawn;
  }

  // Waits for a picture of the window that satisfies `done`.
  bool waitFor(const std::function<bool(const Picture&)>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return waitUntil(
        [&] {
          last_ = display_.screenshot();
          return last_ && done(*last_);
        },
        limit);
  }
  const std::optional<Picture>& last() const { return last_; }

  void click(int x, int y) {
    display_.run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.15 click 1");
  }
  void type(const std::string& text) { display_.run("xdotool type --delay 30 " + shellQuote(text)); }

  // True when the process ended within the limit.
  bool waitExit(std::chrono::milliseconds limit) {
    return waitUntil(
        [&] {
          if (exited_) return true;
          int st = 0;
          if (waitpid(pid_, &st, WNOHANG) == pid_) exited_ = true;
          return exited_;
        },
        limit);
  }

  // First row of the Play button (its fill spans the panel's width), or -1.
  static int playButtonTop(const Picture& p) {
    // Resting or under the pointer.
    for (int y = 100; y < std::min(p.height, 870); ++y) {
      if (p.count(40, y, 520, y + 1, {215, 23, 42}, 10) > 470 || p.count(40, y, 520, y + 1, {168, 15, 31}, 10) > 470) {
        return y;
      }
    }
    return -1;
  }

 private:
  const VirtualDisplay& display_;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::optional<Picture> last_;
};

}  // namespace launcher
