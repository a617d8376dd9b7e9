// The demo disc run end to end by `zevrik --boot` with its input script: the
// report lines, and the pictures, sound and RAM the harness dumps, against
// hashes recorded from a run whose pictures were looked at by eye (the cube
// and the pyramid with their texture, the pad changing shape, spin and tint)
// and whose sound was checked for the XA arpeggio and the SPU voice. The
// files are read by python's own zlib, wave and hashlib.
//
// The RAM images hold the demo's code and the disc's directory records, so
// they also change with the guest compiler or the disc layout (the disc is
// made with fixed dates).
//
// When the machine's behaviour changes on purpose, rerun the test and, after
// looking at the new frames (--dump-frames), take its printed values.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/cli_test_support.h"

namespace zevrik {
namespace {

const std::string kScript = std::string(ZEVRIK_SOURCE_DIR) + "/guest/programs/demo/input_script.txt";

// Prints one line per file: decoded PNG pixels, WAV frames or raw bytes, each
// as the first 16 hex digits of their SHA-256; for a RAM image also the
// demo's result words.
constexpr const char* kDigest = R"(
import hashlib, struct, sys, wave, zlib

def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]

def png(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat, size = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(kind + body) == struct.unpack('>I', data[at + 8 + length:at + 12 + length])[0]
        if kind == b'IHDR':
            size = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, colour = size
    assert depth == 8 and colour == 6
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    assert len(raw) == stride * height
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    assert all(row[0] == 0 for row in rows), 'filtered rows'
    return '%dx%d %s' % (width, height, digest(b''.join(row[1:] for row in rows)))

def wav(path):
    w = wave.open(path)
    frames = w.readframes(w.getnframes())
    return '%d %d %d %s' % (w.getnchannels(), w.getframerate(), w.getnframes(), digest(frames))

def ram(path):
    data = open(path, 'rb').read()
    assert len(data) == 2 * 1024 * 1024
    result = struct.unpack_from('<13I', data, 0xF0000)
    return digest(data) + ' ' + ' '.join(str(v) for v in result[2:])

for path in sys.argv[1:]:
    kind = path.rsplit('.', 1)[1]
    print({'png': png, 'wav': wav, 'bin': ram}[kind](path))
)";

std::vector<std::string> digests(const std::vector<std::string>& files) {
    std::string out;
    EXPECT_EQ(test::runPython(kDigest, files, &out), 0) << out;
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(out.substr(at, end - at));
    return lines;
}

using test::contains;

TEST(DemoRun, PicturesSoundAndRamMatchTheReference) {
    test::TempDir dir;
    const std::string d = dir.path().string();
    std::filesystem::create_directory(dir / "frames");
    const std::string boot = std::string("--boot '") + ZEVRIK_DEMO_CUE + "' --input-script '" + kScript + "' ";

    // A cold boot to frame 150, with a save state at frame 90.
    auto run = test::runZevrik(boot + "--max-frames 150 --dump-frames '" + d + "/frames' --every 30 --dump-audio '" +
                               d + "/a.wav' --dump-ram '" + d + "/a.bin' --save-state-at 90 '" + d + "/state.bin'");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char* line : {"] disc unknown entry pc=0x80010000 sp=0x801FFFF0\n",
                             "] display on start=(0,0) 320x240 15bpp NTSC\n", "] gte H=320 OFX=160 OFY=120\n",
                             "] first SPU key-on mask=0x00000001\n", "] first non-silent SPU audio\n",
                             "] first GP0 polygon drawn\n", "] first non-black display area (320x240)\n",
                             "] display on start=(0,240) 320x240 15bpp NTSC\n", "[BOOT f=90] saved state ",
                             "STOP: frame limit or engine stopped; main=0 scene_loop=0 load_file calls=0 "
                             "cd_read_start calls=0 polygon=1 image=1 key-on=1 bios_calls=1 unimplemented: none\n"}) {
        EXPECT_TRUE(contains(run.out, line)) << line;
    }

    // From the state to frame 150 again, and the state alone (frame 90 is
    // past the limit of 90, so no frame runs).
    auto resumed = test::runZevrik(boot + "--max-frames 150 --load-state '" + d + "/state.bin' --dump-ram '" + d +
                                   "/b.bin' --dump-audio '" + d + "/b.wav'");
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "[BOOT] loaded state " + d + "/state.bin at frame 90\n"));
    auto restored = test::runZevrik(boot + "--max-frames 90 --load-state '" + d + "/state.bin' --dump-ram '" + d +
                                    "/c.bin'");
    ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.err;
    EXPECT_TRUE(contains(restored.out, "[BOOT f=90 cyc=50803200] disc unknown entry pc="));
    EXPECT_TRUE(contains(restored.out, "[BOOT f=90 cyc=50803200] STOP: frame limit or engine stopped;"));
    EXPECT_FALSE(contains(restored.out, "first GP0 polygon drawn"));

    const std::vector<std::string> files = {
        d + "/frames/frame_000030.png", d + "/frames/frame_000060.png", d + "/frames/frame_000090.png",
        d + "/frames/frame_000120.png", d + "/frames/frame_000150.png", d + "/a.wav",
        d + "/a.bin",                   d + "/c.bin",                   d + "/b.bin",
    };
    // Result words after the hash: frames drawn, texture sum, texture LBA,
    // music LBA, pad, shape (1 pyramid), XA channel, primitives, CD errors,
    // music starts, notes.
    const std::string ram150 = "d1d271cee3155baa 122 3326067788 359 38 0 1 1 4 0 2 2";
    const std::vector<std::string> expected = {
        "320x240 7a70c1137eb49d90",  // cube
        "320x240 9d43a49e4cd24e7a",  // cube, turned further
        "320x240 fa2f667d81d269aa",  // pyramid
        "320x240 79e012b038ad533a",  // pyramid, spun faster by right
        "320x240 d73e8fa86fcc4a21",  // pyramid, tinted
        "2 44100 110250 2a093380fedef08a",
        ram150,
        "60b6a819e62e96df 62 3326067788 359 38 0 1 1 3 0 1 2",
        ram150,  // the resumed run ends where the cold boot ended
    };
    const std::vector<std::string> got = digests(files);
    ASSERT_EQ(got.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(got[i], expected[i]) << files[i];

    // The resumed run's sound is the cold boot's from frame 90 on.
    std::string tail;
    ASSERT_EQ(test::runPython(R"(
import sys, wave
a, b = (wave.open(p).readframes(10 ** 9) for p in sys.argv[1:])
print(len(b) // 4, a.endswith(b))
)", {d + "/a.wav", d + "/b.wav"}, &tail), 0) << tail;
    EXPECT_EQ(tail, "44100 True\n");
}

}  // namespace
}  // namespace zevrik
