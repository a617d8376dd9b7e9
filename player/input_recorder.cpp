#include "player/input_recorder.h"

#include <algorithm>

#include "core/engine/pad_buttons.h"

namespace zevrik {

namespace {

constexpr int32_t kPadBits = 16;

bool bitSet(uint16_t word, int32_t bit) { return (word >> bit) & 1u; }

// Presses never run backwards: a press that would end before it began
// (only after a jump of the frame counter) holds 0 frames.
uint64_t holdUntil(uint64_t start, uint64_t frame) { return frame > start ? frame - start : 0; }

}  // namespace

void InputRecorder::onFrame(uint64_t frame, uint16_t padWord) {
    for (int32_t bit = 0; bit < kPadBits; ++bit) {
        const bool now = bitSet(padWord, bit);
        const bool before = bitSet(previousWord, bit);
        if (now && !before) pressStarts[bit] = frame;
        if (!now && before) presses.push_back({pressStarts[bit], holdUntil(pressStarts[bit], frame), bit});
    }
    previousWord = padWord;
}

void InputRecorder::closeHeldPresses(uint64_t frame) {
    for (int32_t bit = 0; bit < kPadBits; ++bit) {
        // A press that began at `frame` has not been played yet.
        if (bitSet(previousWord, bit) && frame > pressStarts[bit]) {
            presses.push_back({pressStarts[bit], frame - pressStarts[bit], bit});
        }
    }
    previousWord = 0;
}

std::string InputRecorder::scriptText(uint64_t frame) const {
    std::vector<Press> all = presses;
    for (int32_t bit = 0; bit < kPadBits; ++bit) {
        if (bitSet(previousWord, bit)) all.push_back({pressStarts[bit], holdUntil(pressStarts[bit], frame), bit});
    }
    std::stable_sort(all.begin(), all.end(), [](const Press& a, const Press& b) {
        return a.startFrame != b.startFrame ? a.startFrame < b.startFrame : a.bit < b.bit;
    });
    std::string text;
    for (const Press& press : all) {
        text += std::to_string(press.startFrame);
        text += ' ';
        text += padButtonNames[static_cast<size_t>(press.bit)];
        text += ' ';
        text += std::to_string(std::max<uint64_t>(press.holdFrames, 1));
        text += '\n';
    }
    return text;
}

namespace {

// A card path as the comment line shows it: a line end inside the path would
// end the comment and turn the rest of the path into a script line, so line
// ends are written as \n and \r.
std::string cardPathText(const std::string& path) {
    if (path.empty()) return "none";
    std::string text;
    for (const char c : path) {
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

std::string recordingHeader(const std::string& discId, const std::string& localTime, const std::string& card1,
                            const std::string& card2, uint64_t frames) {
    return "# zevrik_sdl --record-input: disc " + (discId.empty() ? std::string("(unrecognized)") : discId) + ", " +
           localTime + ", memcard1 " + cardPathText(card1) + ", memcard2 " + cardPathText(card2) +
           "\n# replay: zevrik --boot <cue> --input-script <this file> --max-frames " + std::to_string(frames) + "\n";
}

}  // namespace zevrik
