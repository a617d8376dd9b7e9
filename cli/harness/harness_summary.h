#pragma once
// The closing lines of a harness run and its result.

#include <cstdint>
#include <set>
#include <string>

namespace zevrik {

// " A3F B12" for the keys 0xA03F and 0xB012 (vector << 8 | function), or " none".
std::string formatUnimplementedCalls(const std::set<uint32_t>& keys);

// "<prefix>wall 1.25 s, 48.0 frames/s\n" (0 frames/s when no time passed).
std::string wallTimeLine(const std::string& prefix, double seconds, uint64_t frames);

struct HarnessSummary {
    bool firstLoadCompleted = false;
    bool mainReached = false;
    bool sceneLoopReached = false;
    uint32_t loadCalls = 0;
    uint32_t cdReadCalls = 0;
    bool polygonSeen = false;
    bool imageSeen = false;
    bool keyOnSeen = false;
    uint64_t biosCalls = 0;
    std::set<uint32_t> unimplementedCalls;
};
std::string summaryLine(const std::string& prefix, const HarnessSummary& summary);

// What went wrong in a run, besides its set-up.
struct HarnessFailures {
    bool engineStoppedItself = false;  // before the frame limit, not by the watch
    uint32_t unwrittenOutputs = 0;     // dumps, pictures, sound, save states
    bool memoryCardsUnwritten = false;
};

// 1 when the machine failed or something asked for was not written (a run
// that lost output is no success), else 2 when the run waited for a first
// load that never completed, else 0.
int harnessResult(bool stopAtFirstLoad, bool firstLoadCompleted, const HarnessFailures& failures);

}  // namespace zevrik
