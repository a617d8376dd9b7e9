#pragma once
// Shared pieces of the player's tests: a test disc that boots the
// player_scene guest program, and a private X server (Xvfb) for runs of
// zevrik_sdl, started once per test program and stopped at its end.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace zevrik::test {

// Builds <dir>/scene.cue + scene.bin holding the guest program (player_scene
// unless `program` names another) as its boot file `bootName` (a known
// serial's name makes an identified disc). Files already in <dir>/src go onto
// the disc too.
inline bool makeSceneDisc(const std::filesystem::path& dir, const std::string& bootName = "PSX.EXE",
                          const std::string& program = "player_scene") {
    namespace fs = std::filesystem;
    if (!guestProgramsAvailable() || !fs::exists(guestProgram(program))) return false;
    const fs::path src = dir / "src";
    fs::create_directories(src);
    fs::copy_file(guestProgram(program), src / bootName, fs::copy_options::overwrite_existing);
    writeFile(src / "SYSTEM.CNF", "BOOT = cdrom:\\" + bootName + ";1\r\nTCB = 4\r\nEVENT = 10\r\n");
    const std::string cmd = "python3 " + quoted(std::string(ZEVRIK_TOOLS_DIR) + "/mkdisc.py") + " --src " +
                            quoted(src.string()) + " --format mode2 --cue " + quoted((dir / "scene.cue").string()) +
                            " " + quoted((dir / "scene.bin").string()) + " 2>&1";
    return runCommand(cmd) == 0;
}

// One Xvfb for the whole test program; its display number comes from
// -displayfd, waited for at most ten seconds. On Windows (under Wine) there
// is none: the player runs with SDL's offscreen video driver.
#ifdef _WIN32
class XServer {
public:
    static XServer& instance() {
        static XServer server;
        return server;
    }
    bool up() const { return true; }
    std::string display() const { return ""; }
    void stop() {}
};
#else
class XServer {
public:
    static XServer& instance() {
        static XServer server;
        return server;
    }
    bool up() const { return display_ >= 0; }
    std::string display() const { return ":" + std::to_string(display_); }
    void stop() {
        if (pid_ > 0) {
            runCommand("kill " + std::to_string(pid_) + " 2>/dev/null");
            pid_ = -1;
            display_ = -1;
        }
    }
    ~XServer() { stop(); }

private:
    XServer() {
        if (runCommand("command -v Xvfb >/dev/null 2>&1") != 0) return;
        const std::string fdFile = (dir_ / "display").string();
        std::string pid;
        runCommand("Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>" + quoted(fdFile) +
                       " >/dev/null 2>&1 & echo $!",
                   &pid);
        pid_ = std::atoi(pid.c_str());
        for (int i = 0; i < 100 && display_ < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<uint8_t> text = readFile(fdFile);
            if (!text.empty() && text.back() == '\n') display_ = std::atoi(std::string(text.begin(), text.end()).c_str());
        }
        if (display_ < 0) stop();
    }
    TempDir dir_;
    int pid_ = -1;
    int display_ = -1;
};
#endif

// The result of one zevrik_sdl run: exit code and both output streams.
struct PlayerResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs zevrik_sdl under the private X server with SDL's dummy audio, bounded
// by a timeout. In sanitizer builds the run skips the leak check: libdbus and
// the X libraries SDL loads and unloads keep blocks of their own. `args` is appended as it stands (already quoted).
// `env` holds extra VAR=value words for the player's environment. On
// Windows the player runs with SDL's offscreen video driver instead.
inline PlayerResult runPlayer(const std::filesystem::path& work, const std::string& args, const std::string& env = "") {
#ifdef _WIN32
    const std::string environment = "SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy " + env;
#else
    const std::string environment = "DISPLAY=" + XServer::instance().display() +
                                    " SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy XDG_DATA_HOME=" +
                                    quoted((work / "xdg").string()) + " HOME=" + quoted(work.string()) +
                                    " ASAN_OPTIONS=detect_leaks=0 " + env;
#endif
    const ProgramRun run = runProgram(builtProgram("player/zevrik_sdl"), args, work, "", environment, 120);
    return PlayerResult{run.exitCode, run.out, run.err};
}

// Runs the harness `zevrik` with `args` (already quoted) in `work`, bounded
// by a timeout; its standard error goes to `out` after its standard output
// when `withErrors` is set.
inline int runHarness(const std::filesystem::path& work, const std::string& args, std::string* out,
                      bool withErrors = false) {
    const ProgramRun run = runProgram(builtProgram("cli/zevrik"), args, work, "", "", 60);
    if (out) *out += withErrors ? run.out + run.err : run.out;
    return run.exitCode;
}

}  // namespace zevrik::test
