/*
 * Builds the closing text of a harness run and chooses its exit code. formatUnimplementedCalls
 * supplies the tail of summaryLine, wallTimeLine sizes its text with a measuring snprintf call
 * before writing it, and harnessResult turns the failure record into 0, 1 or 2.
 */
#include "cli/harness/harness_summary.h"

#include <cstdio>

namespace zevrik {

std::string formatUnimplementedCalls(const std::set<uint32_t>& keys) {
    if (keys.empty()) return " none";
    std::string text;
    for (uint32_t key : keys) {
        // The vector is the key's high part. Any vector other than 0xA0 or 0xB0 prints as 'C', so
        // 0xC012 gives " C12".
        const uint32_t vector = key >> 8;
        const char letter = vector == 0xA0 ? 'A' : vector == 0xB0 ? 'B' : 'C';
        char item[8];
        // Eight bytes hold the space, the letter, two hex digits and the terminator. The low byte
        // never needs more than two digits.
        std::snprintf(item, sizeof item, " %c%02X", letter, key & 0xFF);
        text += item;
    }
    return text;
}

std::string wallTimeLine(const std::string& prefix, double seconds, uint64_t frames) {
    // No elapsed time gives a rate of 0 rather than a division by zero. For example, 120 frames in
    // 2.0 s give 60.0 frames/s.
    const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    // A null buffer makes snprintf return only the length needed. One more byte holds its
    // terminator, which pop_back drops again.
    const int size = std::snprintf(nullptr, 0, "%swall %.2f s, %.1f frames/s\n", prefix.c_str(), seconds, rate);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%swall %.2f s, %.1f frames/s\n", prefix.c_str(), seconds, rate);
    text.pop_back();
    return text;
}

std::string summaryLine(const std::string& prefix, const HarnessSummary& s) {
    auto flag = [](bool b) { return b ? "1" : "0"; };
    return prefix +
           (s.firstLoadCompleted ? "STOP: first load_file_by_id completed" : "STOP: frame limit or engine stopped") +
           "; main=" + flag(s.mainReached) + " scene_loop=" + flag(s.sceneLoopReached) +
           " load_file calls=" + std::to_string(s.loadCalls) + " cd_read_start calls=" + std::to_string(s.cdReadCalls) +
           " polygon=" + flag(s.polygonSeen) + " image=" + flag(s.imageSeen) + " key-on=" + flag(s.keyOnSeen) +
           " bios_calls=" + std::to_string(s.biosCalls) + " unimplemented:" +
           formatUnimplementedCalls(s.unimplementedCalls) + "\n";
}

int harnessResult(bool stopAtFirstLoad, bool firstLoadCompleted, const HarnessFailures& failures) {
    // Lost output outranks a missing first load, so a run that both stopped itself and never
    // loaded returns 1, not 2.
    if (failures.engineStoppedItself || failures.unwrittenOutputs || failures.memoryCardsUnwritten) return 1;
    if (stopAtFirstLoad && !firstLoadCompleted) return 2;
    return 0;
}

}  // namespace zevrik
