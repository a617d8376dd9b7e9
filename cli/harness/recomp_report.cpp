/*
 * Turns the recompiler counters into six "[RECOMP]" lines: the modules at boot, entry and exit
 * counts, overlay loads, the instruction mix with percentages, and two lists of the hottest PCs.
 * format measures and then writes with snprintf, hotPcs sorts and trims (PC, count) pairs, and
 * share keeps a zero total from dividing. The Count casts let every 64-bit counter match %llu
 * whatever type uint64_t is on the platform.
 */
#include "cli/harness/recomp_report.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/harness/boot_watch.h"

namespace zevrik {
namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    // The first call only measures. The second writes with the same arguments into a buffer one
    // byte larger, and that terminator is then popped.
    const int size = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.pop_back();
    return text;
}

using Count = unsigned long long;

// " 0x80010000x42 ..." for the largest counts first (lower PC first on a
// tie), at most kRecompReportTopPcs of them; " none" when there is none.
std::string hotPcs(std::vector<std::pair<uint32_t, uint64_t>> pcs) {
    // Equal counts fall back to the lower PC, so the list comes out in the same order on every
    // run.
    std::sort(pcs.begin(), pcs.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // Trimming after sorting keeps the twelve largest counts, not the first twelve given.
    if (pcs.size() > kRecompReportTopPcs) pcs.resize(kRecompReportTopPcs);
    std::string text;
    for (const auto& [pc, count] : pcs) {
        text += ' ';
        text += formatHex32(pc);
        text += 'x';
        text += std::to_string(count);
    }
    return text.empty() ? " none" : text;
}

double share(uint64_t count, uint64_t sum) {
    // Gives a percentage of the total, for example 25 of 200 gives 12.5. An empty total gives 0.0
    // instead of NaN.
    return sum == 0 ? 0.0 : static_cast<double>(count) * 100.0 / static_cast<double>(sum);
}

}  // namespace

std::string recompReport(const RecompStats& s, uint32_t quantum) {
    std::string text = format("[RECOMP] modules live at boot: %s; %zu more waiting for their code (overlays), quantum %u\n",
                              joinModuleNames(s.liveAtBoot).c_str(), s.waitingAtBoot.size(), quantum);
    // Hand-backs are not counted separately but derived as entries minus service stops. For
    // example, 100 entries and 30 stops give 70.
    text += format(
        "[RECOMP] native entries %llu, service stops %llu, hand-backs %llu, dispatch misses %llu, blocked entries "
        "%llu, HLE calls from native %llu\n",
        Count{s.nativeEntries}, Count{s.serviceStops}, Count{s.nativeEntries - s.serviceStops},
        Count{s.dispatchMisses}, Count{s.blockedEntries}, Count{s.hleCallsFromNative});

    std::vector<std::pair<std::string, uint64_t>> loads(s.loadsByModule.begin(), s.loadsByModule.end());
    // Copied into a vector and sorted by name, then count, so the module list is alphabetical
    // whatever order the source container keeps.
    std::sort(loads.begin(), loads.end());
    std::string loaded;
    for (const auto& [name, count] : loads) loaded += " " + name + "x" + std::to_string(count);
    text += format("[RECOMP] overlay modules loaded %llu times (%llu hash mismatches, %llu retired by writes):%s\n",
                   Count{s.overlayLoads}, Count{s.hashMismatches}, Count{s.retiredByWrites},
                   loaded.empty() ? " none" : loaded.c_str());

    // One total of all four instruction kinds is the denominator for each share, so the four
    // percentages add up to about 100.
    const uint64_t sum = s.nativeInstructions + s.interpretedResident + s.interpretedOther + s.interpretedKernel;
    text += format(
        "[RECOMP] instructions: native %llu (%.1f%%), interpreted resident %llu (%.1f%%), overlay/other %llu "
        "(%.1f%%), kernel %llu (%.1f%%)\n",
        Count{s.nativeInstructions}, share(s.nativeInstructions, sum), Count{s.interpretedResident},
        share(s.interpretedResident, sum), Count{s.interpretedOther}, share(s.interpretedOther, sum),
        Count{s.interpretedKernel}, share(s.interpretedKernel, sum));

    text += "[RECOMP] top hand-back PCs (fallback targets):" +
            hotPcs({s.handBackPcs.begin(), s.handBackPcs.end()}) + "\n";
    std::vector<std::pair<uint32_t, uint64_t>> interpreted;
    // Slot k counts the word at interpretedPcBase + 4*k. For example, base 0x80000000 and k = 3
    // give 0x8000000C. Empty slots are left out of the list.
    for (size_t k = 0; k < s.interpretedPcCounts.size(); ++k) {
        if (s.interpretedPcCounts[k]) {
            interpreted.emplace_back(static_cast<uint32_t>(s.interpretedPcBase + 4 * k), s.interpretedPcCounts[k]);
        }
    }
    text += "[RECOMP] hottest interpreted PCs in RAM:" + hotPcs(std::move(interpreted)) + "\n";
    return text;
}

}  // namespace zevrik
