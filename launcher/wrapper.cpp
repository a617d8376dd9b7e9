#include "launcher/wrapper.h"

#include <cstdio>

#include "launcher/data_folder.h"
#include "launcher/platform.h"
#include "launcher/utf8_text.h"

namespace launcher {
namespace {

// Only the last few lines are shown, so only the end of a long log is read.
constexpr std::uintmax_t kLogTailBytes = 1u << 20;

}  // namespace

std::string exitCodeText(std::optional<std::uint32_t> exitCode) {
  if (!exitCode) return "?";
  return std::to_string(static_cast<std::int32_t>(*exitCode));
}

std::string logTail(std::string_view log) {
  if (!isValidUtf8(log)) return {};
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t lf = log.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? log.size() : lf;
    std::string_view line = log.substr(start, end - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  const std::size_t first = lines.size() > kLastErrorTailLines ? lines.size() - kLastErrorTailLines : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string lastErrorText(const std::string& codeText, std::string_view log, std::string_view reason) {
  std::string text = "The game exited with code " + codeText + ".\n" + logTail(log);
  if (!reason.empty()) {
    if (text.back() != '\n') text += '\n';
    text += reason;
  }
  return text;
}

bool isWrapperCommandLine(const std::vector<std::string>& args) {
  return args.size() >= 3 && args[1] == kRunOption;
}

std::optional<std::uint32_t> runPlayerAndRecord(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& logs) {
  const auto logPath = logs / kPlayerLogName;
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  std::optional<std::filesystem::path> stderrFile;
  if (!ec) stderrFile = logPath;

  const auto result = platform::runAndWait(program, args, stderrFile);
  // A log that could not be kept is said on our own standard error (where
  // the player's went instead) and in the notice.
  const std::string logError = ec ? ec.message() : result.logError;
  std::string reason;
  if (!logError.empty()) {
    reason = "Could not write the log " + platform::pathText(logPath) + ": " + logError;
    std::fprintf(stderr, "%s\n", reason.c_str());
  }
  if (result.started && result.exitCode && *result.exitCode == 0) return result.exitCode;

  // Whatever a log that was not written holds comes from an earlier run: it
  // is not this run's error.
  std::string log;
  std::optional<std::string> tail;
  if (logError.empty()) tail = readFileTail(logPath, kLogTailBytes);
  if (tail) {
    log = std::move(*tail);
    // A log cut at the front starts mid-line, maybe mid-character: drop that
    // partial line.
    std::error_code sizeEc;
    if (std::filesystem::file_size(logPath, sizeEc) > kLogTailBytes) {
      const auto lf = log.find('\n');
      log.erase(0, lf == std::string::npos ? log.size() : lf + 1);
    }
  }
  if (!result.error.empty()) {
    if (!reason.empty()) reason += '\n';
    reason += (result.started ? "Waiting for the game failed: " : "Could not start the game: ") + result.error;
  }
  writeFileAtomic(logs / kLastErrorName, lastErrorText(exitCodeText(result.exitCode), log, reason));
  return result.exitCode;
}

int runWrapper(const std::string& program, const std::vector<std::string>& args) {
  runPlayerAndRecord(platform::pathFromText(program), args, logsDir());
  if (const auto self = platform::selfProgramPath()) platform::startDetached(*self, {});
  return 0;
}

}  // namespace launcher
