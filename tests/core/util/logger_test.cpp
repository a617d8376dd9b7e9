/*
 * Checks the logger's level labels, the exact layout of a formatted line, which stream each level
 * reaches, and that lines written from two threads at once never interleave.
 */
#include "core/util/logger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace zevrik {
namespace {

TEST(LoggerTest, LevelLabels) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "DEBUG"}, {1, "INFO "}, {2, "WARN "}, {3, "ERROR"}, {4, "UNKNOWN"}, {-1, "UNKNOWN"}, {99, "UNKNOWN"}};
    for (const auto& [level, label] : cases) EXPECT_EQ(Logger::levelLabel(level), label) << level;
}

TEST(LoggerTest, LineFormatKeepsMillisecondZerosAndBytes) {
    // 5 ms past a whole second.
    const long long ticks = 1741381449LL * 10000000 + 5 * 10000 + 1234;
    // The message holds a newline, a byte above 0x7F and a NUL, and all of them must come out
    // unchanged.
    const std::string message("a\nb\x80\0c", 6);
    // At 10,000,000 ticks per second, 5 × 10000 ticks is 5 ms; the extra 1234 ticks are under a
    // millisecond and are dropped, which gives ".005".
    const std::string line = Logger::formatLine(ticks, 2, "", message);
    std::tm expected{};
    const std::time_t seconds = 1741381449;
#ifdef _WIN32
    localtime_s(&expected, &seconds);
#else
    localtime_r(&seconds, &expected);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &expected);
    // The stamp is in local time, and an empty tag still prints as "[]".
    EXPECT_EQ(line, std::string(stamp) + ".005 [WARN ] [] " + message);
}

TEST(LoggerTest, RoutesByLevel) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Logger::instance().log(0, "T", "debug");
    Logger::instance().log(-3, "T", "negative");
    Logger::instance().log(1, "T", "info");
    Logger::instance().log(7, "T", "odd");
    Logger::instance().log(3, "T", "error");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Level 0 and negative levels never reach stdout. Level 1 and unknown levels such as 7 go to
    // stdout, and level 3 goes only to stderr.
    EXPECT_EQ(out.find("debug"), std::string::npos);
    EXPECT_EQ(out.find("negative"), std::string::npos);
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\.\d{3} \[INFO \] \[T\] info\n)")));
    EXPECT_NE(out.find("[UNKNOWN] [T] odd\n"), std::string::npos);
    EXPECT_EQ(out.find("error"), std::string::npos);
    EXPECT_NE(err.find("[ERROR] [T] error\n"), std::string::npos);
}

TEST(LoggerTest, ConcurrentLinesStayWhole) {
    testing::internal::CaptureStdout();
    auto worker = [](char c) {
        for (int i = 0; i < 200; ++i) Logger::instance().log(1, "MT", std::string(64, c));
    };
    std::thread a(worker, 'a'), b(worker, 'b');
    a.join();
    b.join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::regex whole(R"(^\S+ \S+ \[INFO \] \[MT\] (a{64}|b{64})$)");
    size_t start = 0, lines = 0;
    while (start < out.size()) {
        const size_t nl = out.find('\n', start);
        ASSERT_NE(nl, std::string::npos);
        EXPECT_TRUE(std::regex_match(out.substr(start, nl - start), whole));
        start = nl + 1;
        ++lines;
    }
    // Two threads writing 200 lines each give 400 lines.
    EXPECT_EQ(lines, 400u);
}

}  // namespace
}  // namespace zevrik
