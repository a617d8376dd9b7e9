// The launcher's wrapper mode ("launcher --run <player> <args...>"): runs the
// player with its standard error kept in the log, leaves the last-error
// notice after a failed run and starts the launcher window again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

inline constexpr const char* kRunOption = "--run";
inline constexpr const char* kPlayerLogName = "zevrik_sdl.log";
inline constexpr const char* kLastErrorName = "last_error.txt";
inline constexpr std::size_t kLastErrorTailLines = 8;

// The exit code as a signed 32-bit decimal ("?" when there is none):
// 0xC0000005 gives "-1073741819".
std::string exitCodeText(std::optional<std::uint32_t> exitCode);

// The last `kLastErrorTailLines` lines of a log, joined with LF; CR before
// LF is dropped with it. Bytes that are not valid UTF-8 give an empty tail.
std::string logTail(std::string_view log);

// "The game exited with code {}.\n{}" with the log's tail; a reason (why the
// log could not be kept, why the player could not be started or waited for)
// follows on lines of its own.
std::string lastErrorText(const std::string& codeText, std::string_view log, std::string_view reason = {});

// True when the command line asks for wrapper mode: at least three
// arguments and argument 1 exactly "--run".
bool isWrapperCommandLine(const std::vector<std::string>& args);

// Runs the player once and writes last_error.txt into `logs` after a
// failure. Returns the exit code when the player ran and reported one.
std::optional<std::uint32_t> runPlayerAndRecord(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& logs);

// The whole wrapper mode: runPlayerAndRecord into logsDir(), then start the
// launcher again. Always gives exit code 0.
int runWrapper(const std::string& program, const std::vector<std::string>& args);

}  // namespace launcher
