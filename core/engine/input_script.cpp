/*
 * Turns an input script into timed button presses and reports which buttons the presses hold on a
 * given frame. readInputScriptFile reads the file under a size cap and hands its text to
 * parseInputScript. That function splits each line into words and rebuilds them as a
 * "button@frame+hold" token for parseScriptToken, which can also be called directly on such
 * tokens. activeScriptedButtons then ORs together every parsed press that is active on the frame
 * asked for.
 */
#include "core/engine/input_script.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string_view>

#include "core/util/file_read.h"
#include "core/util/utf8_path.h"

namespace zevrik {

namespace {

// The same six characters that isspace treats as blank in the C locale.
constexpr std::string_view kBlanks = " \t\r\n\v\f";

// Reads an unsigned decimal number at `pos`; no digit, or a number beyond
// 64 bits, is refused.
bool readNumber(std::string_view text, size_t& pos, uint64_t& value) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const size_t start = pos;
    uint64_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
        // Refuses before multiplying. Near the top, v = 1844674407370955161 takes digit 5
        // (reaching the maximum) but not digit 6, since (max - 6) / 10 is one less than v.
        if (v > (kMax - digit) / 10) return false;
        v = v * 10 + digit;
        ++pos;
    }
    if (pos == start) return false;
    value = v;
    return true;
}

}  // namespace

// Takes a token of the form name@frame or name@frame+hold. The name must exactly equal an entry of
// padButtonNames, and that entry's index becomes the single set bit: index 3 gives buttons 0x0008.
// Without "+hold" the press lasts kDefaultHoldFrames. out is written only on success.
bool parseScriptToken(const std::string& token, ScriptedPress& out) {
    const size_t at = token.find('@');
    if (token.empty() || at == std::string::npos) return false;

    const std::string_view name = std::string_view(token).substr(0, at);
    size_t bit = 0;
    while (bit < padButtonNames.size() && padButtonNames[bit] != name) ++bit;
    if (bit == padButtonNames.size()) return false;

    size_t pos = at + 1;
    uint64_t frame = 0;
    if (!readNumber(token, pos, frame)) return false;
    uint64_t hold = ScriptedPress::kDefaultHoldFrames;
    if (pos < token.size() && token[pos] == '+') {
        ++pos;
        if (!readNumber(token, pos, hold)) return false;
    }
    // Anything left after the numbers, as in "@10x" or "@10+", makes the token bad.
    if (pos != token.size()) return false;

    out.buttons = static_cast<uint16_t>(1u << bit);
    out.startFrame = frame;
    out.holdFrames = hold;
    return true;
}

// Each line is "frame button [hold]", with "#" starting a comment and blank lines skipped. A line
// "120 name 3" becomes the token "name@120+3". Presses are appended to the vector, never cleared.
// On failure, line is the 1-based number of the bad line and any earlier presses stay in the
// vector; on success it is one past the last line read.
bool parseInputScript(std::istream& in, std::vector<ScriptedPress>& presses, size_t& line) {
    line = 1;
    std::string text;
    while (std::getline(in, text)) {
        std::string_view rest = text;
        rest = rest.substr(0, rest.find('#'));

        // Up to four words: a fourth already makes the line bad.
        std::string_view words[4];
        size_t count = 0;
        // Stops after four words: any more cannot make a fourth-word line good.
        for (size_t pos = rest.find_first_not_of(kBlanks); pos != std::string_view::npos && count < 4;
             pos = rest.find_first_not_of(kBlanks, pos)) {
            const size_t end = std::min(rest.find_first_of(kBlanks, pos), rest.size());
            words[count++] = rest.substr(pos, end - pos);
            pos = end;
        }

        if (count != 0) {
            // A lone word has no button or no frame to go with it.
            if (count == 1 || count == 4) return false;
            std::string token(words[1]);
            token += '@';
            token += words[0];
            if (count == 3) {
                token += '+';
                token += words[2];
            }
            ScriptedPress press;
            if (!parseScriptToken(token, press)) return false;
            presses.push_back(press);
        }
        ++line;
    }
    return true;
}

// On a read failure line stays 0, so a caller can tell it apart from a parse error, which sets
// line to 1 or more. error then holds the size message or the reader's reason. A parse failure
// leaves error empty. The MiB figure is rounded down by the shift.
bool readInputScriptFile(const std::string& path, std::vector<ScriptedPress>& presses, size_t& line,
                         std::string* error) {
    line = 0;
    if (error) error->clear();
    std::string text;
    uint64_t size = 0;
    std::string reason;
    const FileReadStatus status = readRegularFile(pathFromUtf8(path), kMaxInputScriptBytes, text, &size, &reason);
    if (status != FileReadStatus::Read) {
        if (!error) return false;
        *error = status == FileReadStatus::TooLarge
                     ? "too large (" + std::to_string(size) + " bytes; an input script has at most " +
                           std::to_string(kMaxInputScriptBytes) + " bytes, " +
                           std::to_string(kMaxInputScriptBytes >> 20) + " MiB)"
                     : reason;
        return false;
    }
    std::istringstream in(std::move(text));
    return parseInputScript(in, presses, line);
}

// Presses may overlap; two presses of the same button on one frame still set one bit.
uint16_t activeScriptedButtons(std::span<const ScriptedPress> presses, uint64_t frameCounter) {
    uint16_t buttons = 0;
    for (const ScriptedPress& press : presses) {
        if (press.activeAt(frameCounter)) buttons |= press.buttons;
    }
    return buttons;
}

}  // namespace zevrik
