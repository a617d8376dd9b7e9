// zevrik_fuzz_seeds <folder>: writes the seed corpus of every fuzz target
// into <folder>/<reader>/. The seeds are small files of the kinds the tests
// make: zlib streams of every block type, PNG files of every colour type and
// depth, settings and JSON documents, scripts, cue sheets, hand-made discs
// (the disc tests' CraftedIso), the guest programs, save states of the tiny
// executable and of guest programs, and memory cards holding files.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/selftest/save_manager.h"
#include "core/bios/hle_bios.h"
#include "core/engine/engine.h"
#include "core/hw/memory_card.h"
#include "core/util/byte_order.h"
#include "core/util/png.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/seed_discs.h"
#include "hle_machine.h"

namespace fs = std::filesystem;
using zevrik::fuzz::compactZeroRuns;
using zevrik::fuzz::writeBytes;
using zevrik::fuzz::writeText;

namespace {

using Bytes = std::vector<uint8_t>;

// Root folder of the corpus, set by main from its one argument before any seed writer runs; every
// seed lands in a sub-folder of it named after the reader.
fs::path gOut;

// Reads the whole file through stream-buffer iterators, so the bytes come back unchanged by any
// text conversion.
Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// create_directories is called on every seed but does nothing once the folder exists; the file is
// then written with truncation, so running the maker twice overwrites rather than appends.
void seed(const std::string& reader, const std::string& name, const Bytes& bytes) {
    fs::create_directories(gOut / reader);
    writeBytes(gOut / reader / name, bytes);
}

// Only the characters of the string are written, with no terminating NUL.
void seedText(const std::string& reader, const std::string& name, const std::string& text) {
    seed(reader, name, Bytes(text.begin(), text.end()));
}

// Window bits of -15 make zlib write raw DEFLATE with no zlib header or Adler-32 trailer, matching
// the bare stream the inflate target reads after its three limit bytes. The buffer is sized from
// deflateBound plus slack, so a single Z_FINISH call can write the whole stream, and total_out
// then gives its length.
Bytes deflateRaw(const Bytes& input, int level, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&z, input.size()) + 16);
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// compress2 writes a complete zlib stream (header, DEFLATE body, Adler-32 trailer) at level 9,
// which is what a PNG's IDAT chunk holds; `length` goes in as the buffer size and comes back as
// the written size.
Bytes zlibStream(const Bytes& input) {
    uLongf length = compressBound(input.size());
    Bytes out(length);
    compress2(out.data(), &length, input.data(), input.size(), 9);
    out.resize(length);
    return out;
}

// Six DEFLATE kinds times three inputs make 18 inflate seeds, named kind_label, for example
// fixed_noise.
void inflateSeeds() {
    std::string text;
    // Repeated words give the compressor back-references to encode, so match codes appear in the
    // streams.
    for (int i = 0; i < 40; ++i) text += "Zevrik seed line " + std::to_string(i * i) + " abcabcabc\n";
    const Bytes plain(text.begin(), text.end());
    // Bytes taken from the index multiplied and shifted, a fixed pattern with few repeats, to make
    // literal-heavy streams.
    Bytes noisy(3000);
    for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    // Level 0 writes stored blocks, Z_FIXED forces the fixed Huffman codes, Z_HUFFMAN_ONLY uses
    // literals only, Z_RLE limits matches to distance one, and levels 9 and 1 with the default
    // strategy give the usual dynamic-code output.
    const struct {
        const char* name;
        int level;
        int strategy;
    } kinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY}, {"fixed", 6, Z_FIXED},      {"dynamic", 9, Z_DEFAULT_STRATEGY},
                 {"huffman", 6, Z_HUFFMAN_ONLY},     {"rle", 6, Z_RLE},           {"fast", 1, Z_DEFAULT_STRATEGY}};
    for (const auto& kind : kinds) {
        // Each pair holds its own copy of the input bytes; the empty input still yields a valid
        // stream with an end-of-stream block.
        for (const auto& [label, input] : {std::pair{"text", plain}, std::pair{"noise", noisy}, std::pair{"empty", Bytes{}}}) {
            // The limit leaves 16 bytes of room over the real output, so a correct inflate never
            // reaches it; for the 3000 noise bytes it is 3016.
            const size_t limit = input.size() + 16;
            // The limit's three little-endian bytes that the inflate target reads first: 3016 is
            // 0x000BC8, giving C8 0B 00, and the empty input's limit of 16 gives 10 00 00.
            Bytes s = {static_cast<uint8_t>(limit), static_cast<uint8_t>(limit >> 8), static_cast<uint8_t>(limit >> 16)};
            const Bytes body = deflateRaw(input, kind.level, kind.strategy);
            s.insert(s.end(), body.begin(), body.end());
            seed("inflate", std::string(kind.name) + "_" + label, s);
        }
    }
}

// A PNG of `width` x `height` with the given colour type and depth; the rows
// use the five filters in turn.
Bytes pngOf(uint32_t width, uint32_t height, uint8_t colourType, uint8_t depth) {
    // The fixed eight-byte signature every PNG file opens with.
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out(kSignature, kSignature + 8);
    Bytes ihdr;
    zevrik::appendBe32(ihdr, width);
    zevrik::appendBe32(ihdr, height);
    // After the two big-endian dimensions come bit depth, colour type, and the compression, filter
    // and interlace methods, all three 0 (deflate, adaptive filtering, no interlace).
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
    zevrik::appendPngChunk(out, "IHDR", ihdr);
    // Samples per pixel for each PNG colour type: greyscale (0) and palette index (3) have one,
    // RGB (2) three, grey with alpha (4) two, RGBA (6) four.
    const int channels = colourType == 0 || colourType == 3 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    if (colourType == 3) {
        Bytes palette;
        // One entry per index the depth allows, three bytes each: depth 2 gives 4 entries (12
        // bytes), depth 8 gives 256. The uint8_t casts wrap i * 40 past 255.
        for (int i = 0; i < (1 << depth); ++i) palette.insert(palette.end(), {uint8_t(i * 40), uint8_t(255 - i), 9});
        zevrik::appendPngChunk(out, "PLTE", palette);
        // For a palette image tRNS gives the alpha of the first two entries, 0 and 128; for
        // greyscale it is one two-byte grey sample value (here 1) to treat as transparent.
        zevrik::appendPngChunk(out, "tRNS", Bytes{0, 128});
    } else if (colourType == 0) {
        zevrik::appendPngChunk(out, "tRNS", Bytes{0, 1});
    }
    // Bits per row rounded up to whole bytes: width 5, RGB, depth 16 is 240 bits, 30 bytes; width
    // 5, greyscale, depth 1 is 5 bits, 1 byte.
    const size_t rowBytes = (size_t{width} * channels * depth + 7) / 8;
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row opens with its filter type, y % 5 walking None, Sub, Up, Average, Paeth; with
        // the three rows pngSeeds asks for, only the first three appear.
        raw.push_back(static_cast<uint8_t>(y % 5));
        // The filtered bytes are an arbitrary pattern; the decoder must unfilter whatever they
        // are.
        for (size_t x = 0; x < rowBytes; ++x) raw.push_back(static_cast<uint8_t>(x * 37 + y * 11));
    }
    // The whole image goes in one IDAT chunk, compressed as a zlib stream.
    zevrik::appendPngChunk(out, "IDAT", zlibStream(raw));
    zevrik::appendPngChunk(out, "IEND", {});
    return out;
}

// Five greyscale depths, two RGB, four palette, two grey-alpha and two RGBA depths give 15
// hand-made 5 x 3 images, plus one from the project's own encoder: 16 PNGs named like type3_4.
std::vector<std::pair<std::string, Bytes>> pngSeeds() {
    std::vector<std::pair<std::string, Bytes>> pngs;
    const struct {
        uint8_t type;
        std::vector<uint8_t> depths;
    } kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& kind : kinds) {
        for (uint8_t depth : kind.depths) {
            pngs.push_back({"type" + std::to_string(kind.type) + "_" + std::to_string(depth), pngOf(5, 3, kind.type, depth)});
        }
    }
    // A 4 x 4 RGBA image: 64 bytes.
    Bytes rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 13);
    pngs.push_back({"encoder", zevrik::encodePng(4, 4, rgba.data())});
    return pngs;
}

// String escapes including a surrogate pair, deep nesting, negative zero, an integer too long for
// 64 bits and a bare top-level string with surrounding spaces, plus documents shaped like mod
// manifests and texture override lists.
const char* const kJsonSeeds[] = {
    R"({"a": [1, 2.5, -3e-4, true, false, null], "b": {"c": "text \"quoted\" \\ \/ \b\f\n\r\t \u00e9 \ud83d\ude00"}})",
    R"([[[[[]]]], {}, "", 0, -0, 1E+2, 123456789012345678901234567890])",
    R"({"priority": 5, "serial": ["SLUS-09427", "SLPS 012.34"], "textures": "tex", "gameplay": {"text_speed": "fast"}})",
    R"({"hash_algorithm": "crc32", "hash_scope": "pixels", "textures": [{"hash": "0x0000ABCD", "file": "sub/00000001_x.PNG"}]})",
    "  \"just a string\"  ",
};

// A full configuration, one whose fields have the wrong types, and two texts in the key=value
// form, the second with comments, blanks, an empty key, bad numbers and a line without '='.
const char* const kHubConfigSeeds[] = {
    R"({"version": 1, "auto_launch": true, "video": {"width": 1280, "height": 720, "window_mode": "borderless",
        "vsync": true, "target_fps": 60, "widescreen": false, "internal_resolution_scale": 2},
        "audio": {"master_volume": 0.8, "bgm_volume": 1, "sfx_volume": 0.5, "voice_volume": 0.25,
        "high_quality_resampling": true},
        "game": {"id": "SLUS-00001", "title": "Seed", "version": "1.0", "rom_path": "game.cue", "active_disc": 2,
        "verified": false},
        "input": {"device_preference": "xbox", "modern_shortcuts_enabled": true, "active_profile": "Mine",
        "profiles": [{"name": "Mine", "controller": "xbox", "stick_deadzone": 0.2, "mouse_sensitivity": 1.5,
        "invert_camera_y": true, "toggle_dash": false, "enable_turbo_hold": true, "turbo_speed": 4,
        "bindings": {"move_up": [{"device": "keyboard", "code": "W"}, {"device": "gamepad", "code": "DPadUp"}],
        "confirm": [{"device": "mouse", "code": "MouseLeft"}]}}, {"name": "Second", "controller": "playstation"}]},
        "texture_overrides": {"enabled": true, "directory": "textures", "hash_algorithm": "crc32",
        "hash_scope": "pixels", "cache_mb": 256}})",
    R"({"input": {"profiles": [1, "x", {"bindings": {"nothing": 3}}], "active_profile": 7}, "video": []})",
    // One seed over two lines: the parentheses say the concatenation is meant.
    ("width=1024\nheight=768\nvsync=1\ntarget_fps=30\nwidescreen=true\nrom_path=/games/a b.cue\n"
     "active_disc=2\nturbo_multiplier=3\nstick_deadzone=0.25\nmouse_sensitivity=2.5\n"),
    "# comment\n  width = 99999 \n=\nheight=-5\nactive_disc=x\nunknown=1\n\r\nvsync\n",
};

// Written both to settings_file and to launcher_settings. Besides a full file they include
// out-of-range and wrongly typed values, a top-level array and a trailing comma.
const char* const kSettingsSeeds[] = {
    R"({"version": 1, "video": {"window_mode": "borderless", "window_scale": 2, "integer_scaling": true,
        "aspect": "stretch", "vsync": true, "renderer": "gpu", "resolution_scale": "auto", "fps_target": 120,
        "fast_forward_max": 8, "widescreen": "16:9"}, "audio": {"master_volume": 40, "mute": false},
        "general": {"pause_on_focus_loss": false, "language": "", "save_dir": "/saves"},
        "input": {"keyboard": {"cross": ["Space", "X"], "jump": ["J"], "l1": []}, "gamepad": {"start": ["start"]}},
        "game": {"SLUS-09427": {"memcard1": "a.mcd", "memcard2": "b.mcd", "mods": "m", "text_speed": "instant",
        "recomp": true}, "X": 7}, "mine": {"keep": [1, 2]}})",
    R"({"version": 3, "video": {"window_scale": 3.5, "fps_target": 45, "widescreen": "21:9x", "resolution_scale": 0}})",
    R"({"version": "1", "video": 5, "audio": [], "game": {"S": {"recomp": "yes"}}})",
    R"([1])",
    "{\"video\": {\"window_scale\": 2,}}",
};

// Includes an array in place of an object, a game given as an array and a text that opens with the
// UTF-8 byte-order mark.
const char* const kLauncherConfigSeeds[] = {
    R"({"game_exe": "", "renderer": "software", "resolution": 1, "check_updates": true,
        "games": [{"name": "Kalidor 2: Ashen Verdict", "serials": ["SLPS-09562", "SLUS-09427"], "discs": {}}]})",
    R"({"renderer": "gpu", "resolution": 0, "games": [{"name": "G", "serials": ["A"],
        "discs": {"ja": "/d/ja.cue", "en": "C:\\d\\en.cue"}}, ["H", [], {}]], "theme": [1, {"x": null}]})",
    R"(["/p/zevrik_sdl", "gpu", 3, false, [["N", ["S"]]]])",
    "\xEF\xBB\xBF{\"check_updates\": false}",
};

// Covers comments, trailing text, the compact single-press form, a frame number beyond 64 bits, a
// hold of 2^64 - 1 frames and a CRLF line end.
const char* const kScriptSeeds[] = {
    "0 start\n10 cross\n12 circle 3\n# comment\n  20   square 0  # trailing\n",
    "cross@5+2",
    "99999999999999999999 up\n",
    "1 l1 18446744073709551615\r\n2 r2\n",
    "5 jump\n",
};

// Each FILE name is tried against the files the cue target lays down: a quoted and a bare name, a
// sub-folder name whose case differs from Disc.BIN, a case-only mismatch, a name climbing out of
// the sheet's folder and a sheet with two FILE lines.
const char* const kCueSeeds[] = {
    "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
    "FILE disc.iso BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n",
    "REM a comment\nFILE \"sub/disc.bin\" BINARY\n",
    "FILE \"DISC.BIN\" BINARY\n",
    "FILE \"../outside.bin\" BINARY\n",
    "FILE \"con.bin\" BINARY\nFILE \"disc.bin\" BINARY\n",
};

// The tiny program seeds both psx_exe and machine; the two programs that overrun the work budget
// seed machine only.
void machineAndStateSeeds() {
    const Bytes tiny = zevrik::fuzz::tinyExecutable();
    seed("psx_exe", "tiny.exe", tiny);
    seed("machine", "tiny.exe", tiny);
    seed("machine", "vram_copy_loop.exe", zevrik::fuzz::vramCopyLoopExecutable());
    seed("machine", "dma_flood.exe", zevrik::fuzz::dmaFloodExecutable());
    std::vector<std::pair<std::string, Bytes>> guests;
    // ZEVRIK_GUEST_DIR comes from the build; directory_iterator throws if that folder cannot be
    // opened, ending the maker.
    const fs::path guestDir(ZEVRIK_GUEST_DIR);
    for (const auto& entry : fs::directory_iterator(guestDir)) {
        // The comparison is case-sensitive, so only files ending exactly in .exe are taken.
        if (entry.path().extension() != ".exe") continue;
        const std::string name = entry.path().filename().string();
        guests.push_back({name, readBytes(entry.path())});
        seed("machine", name, guests.back().second);
        seed("psx_exe", name, guests.back().second);
    }

    // Save states: as the target makes its machine (a fresh boot of an
    // executable), after a few frames.
    zevrik::Engine& engine = zevrik::Engine::instance();
    // Each state starts from a fresh init of the shared Engine, so states do not depend on one
    // another. A refused boot gives an empty state, which compactZeroRuns turns into the single
    // byte 0 (no runs, no body).
    auto stateOf = [&engine](const Bytes& exe, int frames) {
        engine.init(zevrik::EngineConfig{});
        Bytes state;
        if (!engine.bootExecutable(exe.data(), exe.size())) return state;
        // Frames stop early if the guest leaves the Running state, so a state may hold fewer
        // frames than asked for.
        for (int i = 0; i < frames && engine.state == zevrik::EngineState::Running; ++i) engine.runFrame();
        engine.saveState(state);
        return state;
    };
    // tiny_0 is the state straight after boot, tiny_2 after two frames, as in the machine target's
    // run.
    seed("save_state", "tiny_0", compactZeroRuns(stateOf(tiny, 0)));
    seed("save_state", "tiny_2", compactZeroRuns(stateOf(tiny, 2)));
    for (const auto& [name, exe] : guests) {
        // Names are matched exactly; a listed program missing from the guest folder simply gives
        // no state seed.
        for (const char* wanted : {"gpu_draw.exe", "machine_devices.exe", "engine_timers.exe", "bios_events.exe",
                                   "engine_sio0.exe", "gpu_texture.exe"}) {
            if (name == wanted) seed("save_state", name + "_20", compactZeroRuns(stateOf(exe, 20)));
        }
    }
}

// Memory cards: a blank one and one holding two files made by the kernel's
// own services, each with a list of operations (memory_card.cpp) appended.
void memoryCardSeeds() {
    zevrik::MemoryCard blank;
    zevrik::MemoryCard used;
    {
        // The machine lives only in this block; its bios writes through the pointer into `used`,
        // which outlives it.
        zevrik::test::HleMachine m;
        m.bios.cards[0] = &used;
        // Two file names with the block count each asks for: 2 and 1.
        const std::pair<const char*, uint32_t> files[] = {{"bu00:BASLUS-00000GAME", 2}, {"bu00:BISLPS-00000SAVE", 1}};
        for (const auto& [path, blocks] : files) {
            // The path and its NUL are placed at RAM offset 0x70000, the spot the call receives as
            // 0x80070000.
            std::memcpy(m.ram.data() + 0x70000, path, std::strlen(path) + 1);
            // The block count rides in the upper half of the second argument: 2 blocks give
            // 0x20200. The returned value is the handle the next two calls use.
            const uint32_t fd = m.call(0xA0, 0x00, 0x80070000, 0x200 | blocks << 16);
            // 128 bytes that depend on the block count, so the two files hold different data; they
            // sit at RAM offset 0x80000, passed as 0x80080000.
            for (uint32_t i = 0; i < 128; ++i) m.ram[0x80000 + i] = static_cast<uint8_t>(i ^ blocks);
            m.call(0xA0, 0x03, fd, 0x80080000, 128);
            m.call(0xA0, 0x04, fd);
        }
    }
    // kind, a, b, c per operation (memory_card.cpp).
    const Bytes ops = {0, 0, 0, 0,  1, 0, 0, 2,  3, 0, 0, 1,  2, 0, 0, 1,  4, 0, 0, 0,  5, 2, 0, 0,  6, 0, 0, 0,
                       0, 5, 0x80, 2,  10, 0, 0, 0x5A,  2, 0, 2, 1,  7, 0, 0, 0,  8, 0, 1, 2,  9, 0, 0, 3,
                       11, 0, 0, 0,  11, 1, 0, 5,  11, 2, 0, 0};
    // Each seed is the compacted card image, then the operations byte-reversed, then their count
    // (64 bytes / 4 = 16) and a flags byte, so reading backwards from the end meets flags, count
    // and then the operations in their listed order.
    for (const auto& [name, card] : {std::pair{"blank", &blank}, std::pair{"files", &used}}) {
        Bytes s = compactZeroRuns(card->image);
        for (auto it = ops.rbegin(); it != ops.rend(); ++it) s.push_back(*it);
        s.push_back(static_cast<uint8_t>(ops.size() / 4));
        s.push_back(0);  // flags: the image is cut or padded to 128 KiB
        seed("memory_card", name, s);
    }
}

// Three mods, each as three provider strings (manifest, overrides, picture name) followed by the
// PNG bytes as the remainder.
void modSeeds(const std::vector<std::pair<std::string, Bytes>>& pngs) {
    const struct {
        const char* manifest;
        const char* overrides;
        const char* picture;
    } mods[] = {
        {R"({"priority": 3, "textures": "textures", "gameplay": {"text_speed": "fast"}})",
         R"({"hash_algorithm": "fnv1a", "textures": [{"hash": "0000ABCD", "file": "sub/00000001_x.PNG"}]})",
         "0000ABCD.png"},
        {R"({"serial": ["SLUS-09427"], "priority": -1e300, "textures": "../up"})", "{broken", "zz.png"},
        {"", R"({"textures": [{"hash": "0xFFFFFFFF", "file": "/abs.png"}, 5]})", "12345678_name.png"},
    };
    size_t n = 0;
    for (const auto& mod : mods) {
        // n % pngs.size() cycles the PNGs; with three mods they get the first three, greyscale at
        // depths 1, 2 and 4.
        const Bytes& png = pngs[n % pngs.size()].second;
        Bytes s;
        zevrik::fuzz::appendProviderString(s, mod.manifest);
        zevrik::fuzz::appendProviderString(s, mod.overrides);
        zevrik::fuzz::appendProviderString(s, mod.picture);
        s.insert(s.end(), png.begin(), png.end());
        seed("mods", "mod" + std::to_string(n++), s);
    }
}


// Little-endian appenders taking uint32_t for convenience: le16 keeps the low 16 bits, and le32
// writes its low half before its high half.
void le16(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void le32(Bytes& out, uint32_t v) { le16(out, v & 0xFFFF); le16(out, v >> 16); }

// The hub's readers: TIM images of each mode (with and without a palette),
// VAG sounds, STR sectors of a two-chunk frame and a raw MDEC frame, each
// behind the media target's selector byte; executables, an ELF header and
// SYSTEM.CNF texts; QuickSaves; hub configuration texts.
void hubSeeds() {
    // Each media seed opens with its selector byte: 0 for TIM, 1 VAG, 2 STR, 3 MDEC. Palettes go
    // only with modes 0 and 1, giving six TIM seeds.
    for (uint32_t mode = 0; mode < 4; ++mode) {
        for (bool clut : {false, true}) {
            if (mode >= 2 && clut) continue;
            Bytes tim = {0};
            // The TIM identifier, then the flags word: the mode in the low bits, 8 when a palette
            // block follows.
            le32(tim, 0x10);
            le32(tim, mode | (clut ? 8 : 0));
            if (clut) {
                const uint32_t colours = mode == 0 ? 16 : 256;
                // A block's length counts its 12-byte header and its data: 16 colours give 12 + 32
                // = 44, 256 give 524.
                le32(tim, 12 + colours * 2);
                le16(tim, 0); le16(tim, 480); le16(tim, colours); le16(tim, 1);
                for (uint32_t i = 0; i < colours; ++i) le16(tim, i * 0x421);
            }
            const uint32_t words = 4;  // width in 16-bit units
            const uint32_t rows = 3;
            // 4 units wide and 3 rows of 16-bit units make 24 data bytes, a block length of 36.
            le32(tim, 12 + words * rows * 2);
            le16(tim, 320); le16(tim, 0); le16(tim, words); le16(tim, rows);
            for (uint32_t i = 0; i < words * rows; ++i) le16(tim, i * 0x1357);
            seed("media", "tim" + std::to_string(mode) + (clut ? "_clut" : ""), tim);
        }
    }
    for (uint32_t blocks : {1u, 3u}) {
        // Unlike the TIM, the VAG header's numbers are big-endian: 3 in four bytes, a zero word,
        // then the data size and the sample rate.
        Bytes vag = {1, 'V', 'A', 'G', 'p', 0, 0, 0, 3, 0, 0, 0, 0};
        const uint32_t dataSize = blocks * 16;
        for (uint32_t v : {dataSize, 22050u}) vag.insert(vag.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        // Pads the header to 32 bytes after the selector, so the 16-byte name that follows starts
        // at header offset 32.
        vag.resize(1 + 32, 0);
        const char name[16] = "SEED";
        vag.insert(vag.end(), name, name + 16);
        for (uint32_t b = 0; b < blocks; ++b) {
            // Each block is two header bytes and 14 data bytes, so 16 bytes per block as dataSize
            // assumes.
            vag.push_back(static_cast<uint8_t>(0x10 * (b % 5) + 2));
            // The last block is checked first, so one block gets 3, and three blocks get 6, 2, 3.
            vag.push_back(b + 1 == blocks ? 3 : (b == 0 ? 6 : 2));
            for (int i = 0; i < 14; ++i) vag.push_back(static_cast<uint8_t>(i * 29 + b));
        }
        seed("media", "vag" + std::to_string(blocks), vag);
    }
    // The same two-chunk frame in 2048-byte sectors and in raw 2352-byte ones, where the data
    // starts 24 bytes in.
    for (size_t sectorSize : {size_t{2048}, size_t{2352}}) {
        Bytes str = {2};
        for (uint16_t chunk = 0; chunk < 2; ++chunk) {
            Bytes sector(sectorSize, 0);
            const size_t h = sectorSize == 2352 ? 24 : 0;
            Bytes header;
            le16(header, 0); le16(header, 0x0160); le16(header, 0x8001); le16(header, chunk); le16(header, 2);
            le32(header, 1);  // frame number
            le32(header, 64);
            le16(header, 16); le16(header, 16);
            le32(header, 0);
            // 26 header bytes are built but only the first 22 are copied, two bytes in, so the
            // final zero word is dropped; the sector is zero there anyway.
            std::memcpy(sector.data() + h + 2, header.data(), 22);  // the magic at offset 4
            // 64 data bytes per chunk, matching the 64 written in the header; the chunk index
            // makes the two chunks differ.
            for (size_t i = 0; i < 64; ++i) sector[h + 24 + i] = static_cast<uint8_t>(i * 13 + chunk);
            str.insert(str.end(), sector.begin(), sector.end());
        }
        // The seed holds the selector and both sectors: 4097 bytes for 2048-byte sectors, 4705 for
        // raw ones.
        seed("media", "str" + std::to_string(sectorSize), str);
    }
    Bytes mdec = {3};
    le16(mdec, 32); le16(mdec, 16);
    // 200 16-bit words after two header fields; every seventh word (i % 7 == 6) is 0xFE00, the
    // rest are i * 97 cut to 16 bits.
    for (int i = 0; i < 200; ++i) le16(mdec, i % 7 == 6 ? 0xFE00 : static_cast<uint32_t>(i * 97));
    seed("media", "mdec", mdec);

    seed("probe", "tiny.exe", zevrik::fuzz::tinyExecutable());
    // ELF identity: 32-bit, little-endian, version 1, then padding to 16 bytes.
    Bytes elf = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Type 2 (executable), machine 8 (MIPS), version 1.
    le16(elf, 2); le16(elf, 8); le32(elf, 1);
    le32(elf, 0x80010000);  // entry
    le32(elf, 52);          // program headers
    le32(elf, 0); le32(elf, 0);
    // Header size 52, program header size 32 and count 1, section header size 40 with no sections.
    le16(elf, 52); le16(elf, 32); le16(elf, 1); le16(elf, 40); le16(elf, 0); le16(elf, 0);
    // One PT_LOAD entry whose file data starts at 84, just past the 52-byte header and its 32-byte
    // program header, loaded at 0x80010000.
    le32(elf, 1); le32(elf, 84); le32(elf, 0x80010000); le32(elf, 0x80010000);
    // 8 bytes in the file, 16 in memory, flags 5, alignment 4.
    le32(elf, 8); le32(elf, 16); le32(elf, 5); le32(elf, 4);
    // The 8 loaded bytes: a branch to itself and a nop, so the file ends at 92 bytes.
    le32(elf, 0x1000FFFF); le32(elf, 0);
    seed("probe", "tiny.elf", elf);
    // CRLF line ends, spaces around '=' and the extra kernel keys.
    seedText("probe", "system.cnf", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    // Lower-case key, leading spaces, no backslash after the device, and a BOOT2 line.
    seedText("probe", "system_spaces.cnf", "  boot=cdrom:SCES_123.45\nBOOT2 = cdrom0:\\GAME.EXE;1\n");

    const Bytes tiny = zevrik::fuzz::tinyExecutable();
    zevrik::Engine& engine = zevrik::Engine::instance();
    // QuickSaves of the tiny program right after boot and after two frames; a capture that fails
    // writes no seed.
    for (int frames : {0, 2}) {
        engine.init(zevrik::EngineConfig{});
        if (!engine.bootExecutable(tiny.data(), tiny.size())) continue;
        for (int i = 0; i < frames; ++i) engine.runFrame();
        Bytes quick;
        if (zevrik::SaveManager::CaptureQuickSave(engine, quick))
            seed("quicksave", "tiny_" + std::to_string(frames), compactZeroRuns(quick));
    }

    size_t n = 0;
    for (const char* text : kHubConfigSeeds) seedText("hub_config", "config" + std::to_string(n++), text);
}

// Update packages: stored entries behind a central directory, one name with
// a NUL byte, a comment after the end record, and the same entries behind a
// ZIP64 end record.
void zipSeeds() {
    // A stored file, a name with an embedded NUL (the string is given its length of 8) and a
    // directory entry with no data.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"launcher", "new launcher"}, {std::string("data\0bin", 8), "x"}, {"docs/", ""}};
    Bytes zip, directory;
    for (const auto& [name, data] : entries) {
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                         static_cast<uInt>(data.size())));
        // Local header: version needed 2.0, no flags, method 0 (stored), zero time and date, then
        // the CRC and equal compressed and uncompressed sizes.
        le32(zip, 0x04034b50); le16(zip, 20); le16(zip, 0); le16(zip, 0); le32(zip, 0);
        le32(zip, crc); le32(zip, static_cast<uint32_t>(data.size())); le32(zip, static_cast<uint32_t>(data.size()));
        le16(zip, static_cast<uint32_t>(name.size())); le16(zip, 0);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), data.begin(), data.end());
        // Central directory entry: made by a Unix host (upper byte 3), and the external attributes
        // carry mode 0644 in their upper 16 bits.
        le32(directory, 0x02014b50); le16(directory, 0x031E); le16(directory, 20); le16(directory, 0);
        le16(directory, 0); le32(directory, 0); le32(directory, crc);
        le32(directory, static_cast<uint32_t>(data.size())); le32(directory, static_cast<uint32_t>(data.size()));
        le16(directory, static_cast<uint32_t>(name.size())); le16(directory, 0); le16(directory, 0);
        le16(directory, 0); le16(directory, 0); le32(directory, 0644u << 16); le32(directory, offset);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    // Offset of the central directory, which starts right after the last entry's data.
    const uint32_t at = static_cast<uint32_t>(zip.size());
    const uint32_t count = static_cast<uint32_t>(entries.size());
    zip.insert(zip.end(), directory.begin(), directory.end());
    Bytes plain = zip, zip64 = zip;
    // Classic end record: disk numbers 0, the entry counts, directory size and offset, then a
    // 4-byte comment.
    le32(plain, 0x06054b50); le16(plain, 0); le16(plain, 0); le16(plain, count); le16(plain, count);
    le32(plain, static_cast<uint32_t>(directory.size())); le32(plain, at); le16(plain, 4);
    plain.insert(plain.end(), {'n', 'o', 't', 'e'});
    seed("zip_names", "package.zip", plain);

    const uint32_t record = static_cast<uint32_t>(zip64.size());
    // ZIP64 end record, sized 44 bytes past its first 12; each 64-bit field is written as two le32
    // words, low first.
    le32(zip64, 0x06064b50); le32(zip64, 44); le32(zip64, 0); le16(zip64, 0x031E); le16(zip64, 45);
    le32(zip64, 0); le32(zip64, 0);  // disks
    le32(zip64, count); le32(zip64, 0); le32(zip64, count); le32(zip64, 0);
    le32(zip64, static_cast<uint32_t>(directory.size())); le32(zip64, 0); le32(zip64, at); le32(zip64, 0);
    // ZIP64 locator: disk 0, the record's 64-bit offset, one disk in all.
    le32(zip64, 0x07064b50); le32(zip64, 0); le32(zip64, record); le32(zip64, 0); le32(zip64, 1);
    // The classic end record follows with all-ones counts, size and offset, so a reader must take
    // those values from the ZIP64 record.
    le32(zip64, 0x06054b50); le16(zip64, 0); le16(zip64, 0); le16(zip64, 0xFFFF); le16(zip64, 0xFFFF);
    le32(zip64, 0xFFFFFFFF); le32(zip64, 0xFFFFFFFF); le16(zip64, 0);
    seed("zip_names", "package64.zip", zip64);
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zevrik_fuzz_seeds <folder>\n");
        return 1;
    }
    // The maker silences the log itself since libFuzzer's initializer does not run here.
    zevrik::fuzz::quietLog();
    gOut = argv[1];

    inflateSeeds();
    zipSeeds();
    // The PNGs are kept in memory because modSeeds appends them to the mod seeds.
    const auto pngs = pngSeeds();
    for (const auto& [name, png] : pngs) seed("png", name + ".png", png);
    // The counter restarts for each reader, so every folder's names begin at 0.
    size_t n = 0;
    for (const char* text : kJsonSeeds) seedText("json", "doc" + std::to_string(n++), text);
    n = 0;
    for (const char* text : kSettingsSeeds) seedText("settings_file", "settings" + std::to_string(n++), text);
    n = 0;
    // The same settings texts seed both the hub's and the launcher's settings readers.
    for (const char* text : kSettingsSeeds) seedText("launcher_settings", "settings" + std::to_string(n++), text);
    n = 0;
    for (const char* text : kLauncherConfigSeeds) seedText("launcher_config", "config" + std::to_string(n++), text);
    n = 0;
    for (const char* text : kScriptSeeds) seedText("input_script", "script" + std::to_string(n++), text);
    n = 0;
    for (const char* text : kCueSeeds) seedText("cue_sheet", "sheet" + std::to_string(n++), text);

    const Bytes iso = zevrik::fuzz::seedIsoImage();
    const Bytes raw = zevrik::fuzz::rawMode2Image(iso);
    // Mode 1 sectors from the raw Mode 2 image: byte 15 of each sector header becomes mode 1, and
    // the 2048 user bytes move from offset 24 to 16, dropping the subheader.
    Bytes mode1 = raw;
    // Only whole 2352-byte sectors are converted; memmove is needed because the two ranges
    // overlap.
    for (size_t at = 0; at + 2352 <= mode1.size(); at += 2352) {
        mode1[at + 15] = 1;
        std::memmove(mode1.data() + at + 16, mode1.data() + at + 24, 2048);
    }
    // Compacted the same way the iso9660 target expands its input; a bare executable is seeded
    // too, for the layout probe's executable case.
    seed("iso9660", "image.iso", compactZeroRuns(iso));
    seed("iso9660", "image_mode2.bin", compactZeroRuns(raw));
    seed("iso9660", "image_mode1.bin", compactZeroRuns(mode1));
    seed("iso9660", "tiny.exe", compactZeroRuns(zevrik::fuzz::tinyExecutable()));

    machineAndStateSeeds();
    memoryCardSeeds();
    modSeeds(pngs);
    hubSeeds();
    return 0;
}
