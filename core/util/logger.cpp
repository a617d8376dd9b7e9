/*
 * Formats and writes log lines. log drops levels below minLevel, then under the mutex turns the
 * current time into 100-ns ticks, builds the text with formatLine and writes it to the console
 * and, when open, to logFile. Holding the mutex across both writes keeps concurrent log calls from
 * mixing their lines.
 */
#include "core/util/logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

namespace zevrik {

Logger& Logger::instance() {
    static Logger logger;
    return logger;
}

const char* Logger::levelLabel(int level) {
    switch (level) {
        case kDebug: return "DEBUG";
        // INFO and WARN carry a trailing space so the four known labels share one width of five.
        case kInfo: return "INFO ";
        case kWarn: return "WARN ";
        case kError: return "ERROR";
        default: return "UNKNOWN";
    }
}

static std::tm localCalendar(std::time_t seconds) {
    std::tm out{};
#if defined(_WIN32)
    localtime_s(&out, &seconds);
#else
    localtime_r(&seconds, &out);
#endif
    return out;
}

std::string Logger::formatLine(long long ticks, int level, const std::string& channel,
                               const std::string& message) {
    // Example: 12345678901 ticks give 1234 seconds and 1234567 ms in all, so millis is 567 and the
    // fraction ".567".
    const long long seconds = ticks / 10000000;
    const long long millis = ticks / 10000 - seconds * 1000;
    // The calendar fields are in local time.
    const std::tm calendar = localCalendar(static_cast<std::time_t>(seconds));
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &calendar);
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%03lld", millis);

    std::string line;
    line.reserve(40 + channel.size() + message.size());
    line += stamp;
    line += fraction;
    line += " [";
    line += levelLabel(level);
    line += "] [";
    line += channel;
    line += "] ";
    line += message;
    return line;
}

void Logger::log(int level, const std::string& channel, const std::string& message) {
    if (level < minLevel) return;
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ticks =
        std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(now)
            .count();
    const std::string line = formatLine(ticks, level, channel, message);
    // Only kError goes to stderr.
    std::ostream& console = level == kError ? std::cerr : std::cout;
    console.write(line.data(), static_cast<std::streamsize>(line.size()));
    console.put('\n');
    if (logFile.is_open()) {
        logFile.write(line.data(), static_cast<std::streamsize>(line.size()));
        logFile.put('\n');
        logFile.flush();
    }
}

}  // namespace zevrik
