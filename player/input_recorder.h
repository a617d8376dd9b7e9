#pragma once
// Input recording: turns the pad word of every frame into timed presses and
// writes them as an input script ("<frame> <button> <hold>" lines) that
// --input-script of zevrik_sdl and of zevrik play back in the same frames.

#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {

class InputRecorder {
public:
    static constexpr uint64_t kFlushFrames = 600;  // the file is rewritten this often

    struct Press {
        uint64_t startFrame = 0;
        uint64_t holdFrames = 0;
        int32_t bit = 0;
    };

    // `frame` is the frame the word applies to (frames run so far). A bit
    // set now and clear before starts a press; a bit clear now and set
    // before completes one.
    void onFrame(uint64_t frame, uint16_t padWord);

    // The frame counter is about to jump (a state was loaded) while it reads
    // `frame`: presses still held end there, and buttons still down start
    // new presses at the next onFrame. Holds never span the jump.
    void closeHeldPresses(uint64_t frame);

    // The script of every press so far, presses still held closed at
    // `frame`; ordered by start frame, then bit. A hold of 0 is written as 1.
    std::string scriptText(uint64_t frame) const;

    std::vector<Press> presses;  // completed, in the order they were released
    uint64_t pressStarts[16] = {};
    uint16_t previousWord = 0;
};

// The two comment lines that open a recording: the disc (its serial, or
// "(unrecognized)"), the local time, the memory-card paths ("none" when
// empty) and how to replay it over `frames` frames.
std::string recordingHeader(const std::string& discId, const std::string& localTime, const std::string& card1,
                            const std::string& card2, uint64_t frames);

}  // namespace zevrik
