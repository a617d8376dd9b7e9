#pragma once
// Process-wide diagnostic log of the core library: one line per call, tagged
// with a level and a channel, written to stdout (stderr for errors).

#include <fstream>
#include <mutex>
#include <string>

namespace zevrik {

class Logger {
public:
    static constexpr int kDebug = 0;
    static constexpr int kInfo = 1;
    static constexpr int kWarn = 2;
    static constexpr int kError = 3;

    static Logger& instance();

    // Writes one line unless `level` is below the minimum level (INFO).
    void log(int level, const std::string& channel, const std::string& message);

    // Builds the line (without the trailing newline) for a given moment,
    // expressed as 100-ns ticks since 1970-01-01 UTC. Exposed for tests.
    static std::string formatLine(long long ticks, int level, const std::string& channel,
                                  const std::string& message);
    static const char* levelLabel(int level);

    int minLevel = kInfo;

private:
    Logger() = default;
    std::ofstream logFile;
    std::mutex mutex;
};

// Shorthands for the common levels.
inline void logInfo(const std::string& channel, const std::string& message) {
    Logger::instance().log(Logger::kInfo, channel, message);
}
inline void logWarn(const std::string& channel, const std::string& message) {
    Logger::instance().log(Logger::kWarn, channel, message);
}
inline void logError(const std::string& channel, const std::string& message) {
    Logger::instance().log(Logger::kError, channel, message);
}

}  // namespace zevrik
