#pragma once
// ffmpeg's decode of raw XA sectors, the independent decoder the XA tests
// compare with: ffmpeg reads the sectors as a PlayStation stream file and
// python's wave module turns its WAV into raw samples.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zevrik::test {

// Interleaved 16-bit samples with their channel count and rate; false when
// ffmpeg or python3 fails.
inline bool decodeXaWithFfmpeg(const std::vector<std::vector<uint8_t>>& sectors, std::vector<int16_t>& samples,
                               int& channels, int& rate) {
    TempDir dir;
    std::vector<uint8_t> all;
    for (const auto& s : sectors) all.insert(all.end(), s.begin(), s.end());
    writeFile(dir / "xa.bin", all);
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f psxstr -i " +
                            quoted((dir / "xa.bin").string()) + " " + quoted((dir / "out.wav").string()) +
                            " 2>/dev/null";
    if (runCommand(cmd) != 0) return false;
    std::string info;
    const char* script =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "assert w.getsampwidth() == 2\n"
        "open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))\n"
        "print(w.getnchannels(), w.getframerate())\n";
    if (runPython(script, {(dir / "out.wav").string(), (dir / "out.raw").string()}, &info) != 0) return false;
    if (std::sscanf(info.c_str(), "%d %d", &channels, &rate) != 2) return false;
    const std::vector<uint8_t> raw = readFile(dir / "out.raw");
    samples.resize(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return true;
}

}  // namespace zevrik::test
