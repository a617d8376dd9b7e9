/*
 * Turns the --boot argument list into BootOptions. parseBootOptions visits every argument from
 * index 1. When an argument names an option, it reads the following argument (two for
 * --save-state-at) with the parsers here: saturating decimal and hexadecimal readers, and a
 * scanf-like %d reader behind the W:H widescreen check. A repeated option overwrites its earlier
 * value, except --watch-pc and --press, which append. Only a bad --widescreen, --input-script or
 * --press makes parsing fail, after a message on err.
 */
#include "cli/harness/boot_options.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "core/util/hex.h"

namespace zevrik {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// These are the six characters that isspace accepts in the C locale, which is what %d skips.
bool isScanfSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d" conversion: white space, an optional sign, at least one digit.
// Values beyond 32 bits saturate (and then fail the range check).
bool scanInt(const std::string& text, size_t& pos, int32_t& value) {
    while (pos < text.size() && isScanfSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // At least one digit must follow, so "+" or blank text alone fail, as with %d. pos may already
    // have moved past white space and a sign.
    if (pos >= text.size() || !isDigit(text[pos])) return false;
    int64_t magnitude = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        // Capping at 2^32 keeps the magnitude from growing on long digit strings. It is still
        // beyond every int32, so the clamp below gives INT32_MAX, or INT32_MIN when negative;
        // "99999999999" becomes 2147483647.
        magnitude = std::min<int64_t>(magnitude * 10 + (text[pos] - '0'), int64_t{1} << 32);
        ++pos;
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
    return true;
}

// Printed for any --press value that parseScriptToken rejects.
const char* kPressMessage =
    "--press needs <button>@<frame>[+<frames>] (button: up down left right cross circle square triangle l1 r1 "
    "l2 r2 start select)\n";

}  // namespace

// Reads leading digits only, with no sign and no white space. "12abc" gives 12, while "", "-5" and
// " 5" give 0. Values past the uint64 maximum saturate to it.
uint64_t parseDecimalU64(const std::string& text) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) break;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // value*10+digit fits only when value <= (kMax-digit)/10. Testing before the multiply
        // keeps the arithmetic from wrapping.
        if (value > (kMax - digit) / 10) return kMax;
        value = value * 10 + digit;
    }
    return value;
}

uint32_t parseDecimalU32(const std::string& text) {
    // Same digits as parseDecimalU64, clamped to 32 bits: "5000000000" gives 4294967295.
    return static_cast<uint32_t>(std::min<uint64_t>(parseDecimalU64(text), std::numeric_limits<uint32_t>::max()));
}

uint32_t parseHexU32(const std::string& text) {
    size_t pos = 0;
    // Accepts an optional 0x or 0X prefix. Reading stops at the first non-hex character, so "zz"
    // gives 0 and "80010000" gives 0x80010000.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) pos = 2;
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        int digit = hexDigitValue(text[pos]);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint64_t>(digit);
        // Saturates as soon as the value passes 32 bits, so the 64-bit accumulator never
        // overflows.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

bool parseWidescreen(const std::string& text, int32_t& width, int32_t& height) {
    size_t pos = 0;
    int32_t w = 0;
    int32_t h = 0;
    if (!scanInt(text, pos, w)) return false;
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    if (!scanInt(text, pos, h)) return false;
    // Both sides must lie in 1..64 and the ratio must be at least 4:3: 16:9 passes as 48 >= 36,
    // while 5:4 fails as 15 < 16. "16: 9" passes because scanInt skips white space, but "16 :9"
    // fails. width and height change only on success.
    if (w < 1 || w > 64 || h < 1 || h > 64 || 3 * w < 4 * h) return false;
    width = w;
    height = h;
    return true;
}

bool parseBootOptions(const std::vector<std::string>& args, BootOptions& options, std::string* traceOutputPath,
                      std::ostream& err) {
    const size_t count = args.size();
    for (size_t k = 1; k < count; ++k) {
        const std::string& a = args[k];
        // Flags are tested before the value check, so they still work as the last argument.
        if (a == "--stop-at-first-load") options.stopAtFirstLoad = true;
        if (a == "--recomp") options.recomp = true;
        if (a == "--eager-devices") options.eagerDevices = true;
        // A value option in the last position is ignored without an error.
        if (k + 1 >= count) continue;
        const std::string& v = args[k + 1];
        if (a == "--max-frames") {
            options.maxFrames = parseDecimalU64(v);
        } else if (a == "--every") {
            options.every = parseDecimalU64(v);
        } else if (a == "--dump-ram") {
            options.dumpRam = v;
        } else if (a == "--dump-ram-at-loads") {
            options.dumpRamAtLoads = v;
        } else if (a == "--dump-vram") {
            options.dumpVram = v;
        } else if (a == "--dump-frames") {
            options.dumpFrames = v;
        } else if (a == "--dump-audio") {
            options.dumpAudio = v;
        } else if (a == "--watch-pc") {
            options.watchPcs.push_back(parseHexU32(v));
        } else if (a == "--memcard1") {
            options.memoryCardPaths[0] = v;
        } else if (a == "--mods") {
            options.modsDir = v;
        } else if (a == "--load-state") {
            options.loadState = v;
        } else if (a == "--save-state-at") {
            // Needs both a frame and a file; when the file is missing, the option is ignored.
            if (k + 2 < count) {
                options.saveStateAt = parseDecimalU64(v);
                options.saveStateFile = args[k + 2];
            }
        } else if (a == "--widescreen") {
            if (!parseWidescreen(v, options.widescreenWidth, options.widescreenHeight)) {
                err << "--widescreen needs W:H at least 4:3 (16:9, 21:9)\n";
                return false;
            }
        } else if (a == "--memcard2") {
            options.memoryCardPaths[1] = v;
        } else if (a == "--recomp-quantum") {
            options.recompQuantum = parseDecimalU32(v);
        } else if (a == "--trace-out") {
            // A null traceOutputPath drops the value. When one is passed, it ends up holding the
            // last --trace-out seen.
            if (traceOutputPath) *traceOutputPath = v;
        } else if (a == "--input-script") {
            size_t line = 0;
            std::string reason;
            if (!readInputScriptFile(v, options.presses, line, &reason)) {
                err << "--input-script " << v << ": cannot read, or bad line " << line
                    << " (want <frame> <button> [<hold>])\n";
                if (!reason.empty()) err << "--input-script " << v << ": " << reason << "\n";
                return false;
            }
        } else if (a == "--press") {
            ScriptedPress press;
            press.buttons = 0;
            press.startFrame = 0;
            // Defaults before parsing: no buttons, frame 0 and the default hold length, which
            // applies when the token has no +<frames>.
            press.holdFrames = ScriptedPress::kDefaultHoldFrames;
            if (!parseScriptToken(v, press)) {
                err << kPressMessage;
                return false;
            }
            options.presses.push_back(press);
        }
    }
    return true;
}

}  // namespace zevrik
