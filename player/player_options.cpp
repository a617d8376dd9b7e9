/*
 * Parses the player's command line into PlayerOptions and supplies the usage text. Flags without a
 * value are matched first. Any argument not starting with '-' is the single disc path, and every
 * other argument takes the next one as its value. Numbers go through small scanners, some lenient
 * (leading digits, saturating) and some strict (whole text, bounded range). A final pass
 * cross-checks values that depend on each other: interpolation rate, renderer, resolution scale
 * and recompiler quantum.
 */
#include "player/player_options.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace zevrik {

namespace {

// The cast to unsigned char keeps std::isspace defined for chars with the high bit set.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits after optional blanks, saturating at the u64 limit;
// text that does not start with a number reads as 0.
uint64_t readUnsigned(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    // A leading '+' is accepted. A '-' stops the scan, so the text reads as 0.
    if (i < text.size() && text[i] == '+') ++i;
    uint64_t value = 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // The check comes before the multiply so that value*10 + digit cannot wrap; any number too
        // large returns the u64 maximum.
        if (value > (kMax - digit) / 10) return kMax;
        value = value * 10 + digit;
    }
    return value;
}

uint32_t readUnsigned32(const std::string& text) {
    const uint64_t v = readUnsigned(text);
    // The value is clamped rather than truncated, so 5000000000 reads as the u32 maximum rather
    // than its low 32 bits.
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(v);
}

// A signed decimal number starting at text[pos] after optional blanks,
// saturating at +-2^40 (far outside every range checked here). Advances pos
// past it; false when no digit follows the optional sign.
bool scanInteger(const std::string& text, size_t& pos, int64_t& out) {
    size_t i = pos;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !isDigit(text[i])) return false;
    constexpr int64_t kCap = int64_t{1} << 40;
    int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is applied again after each digit, so value stays below 2^40*10 + 10 and cannot
        // overflow int64.
        if (value > kCap) value = kCap;
    }
    out = negative ? -value : value;
    // pos moves only on success, so a failed scan leaves it where it was.
    pos = i;
    return true;
}

// Leading integer, 0 when the text does not start with one.
int64_t readLenientInteger(const std::string& text) {
    size_t pos = 0;
    int64_t value = 0;
    return scanInteger(text, pos, value) ? value : 0;
}

// The whole text is one decimal integer within [lo, hi].
bool readStrictInteger(const std::string& text, int64_t lo, int64_t hi, int32_t& out) {
    size_t pos = 0;
    int64_t value = 0;
    // pos != text.size() refuses trailing text, so "3x" and "3 " fail while leading blanks pass.
    // The range is checked in int64 before narrowing to int32.
    if (!scanInteger(text, pos, value) || pos != text.size() || value < lo || value > hi) return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed) {
        if (value == a) return true;
    }
    return false;
}

}  // namespace

// Accepts "off" as 4:3, or W:H with both parts in 1..64 and no narrower than 4:3. The test a*3 <
// b*4 refuses narrower ratios: 16:9 gives 48 against 36 and passes, while 1:1 gives 3 against 4
// and fails. Blanks may come before either number but not before the colon. w and h are written
// only on success.
bool parseAspect(const std::string& text, int& w, int& h) {
    if (text == "off") {
        w = 4;
        h = 3;
        return true;
    }
    size_t pos = 0;
    int64_t a = 0;
    int64_t b = 0;
    if (!scanInteger(text, pos, a) || pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    if (!scanInteger(text, pos, b) || pos != text.size()) return false;
    if (a < 1 || a > 64 || b < 1 || b > 64 || a * 3 < b * 4) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

bool parseCommandLine(int argc, char** argv, PlayerOptions& options) {
    // Options are reset first, so a failed parse leaves the defaults plus whatever arguments came
    // before the failing one.
    options = PlayerOptions{};
    bool haveDisc = false;
    for (int i = 1; i < argc; ++i) {
        // A null argv entry reads as an empty string, which then counts as a positional disc path.
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--stats") options.stats = true;
        else if (arg == "--unthrottled") options.unthrottled = true;
        else if (arg == "--hidden") options.hidden = true;
        else if (arg == "--recomp") options.recomp = true;
        else if (arg == "--mute") options.mute = true;
        else if (arg == "--save-settings") options.saveSettings = true;
        else if (arg.empty() || arg[0] != '-') {
            // A second positional argument fails the parse.
            if (haveDisc) return false;
            options.discPath = arg;
            haveDisc = true;
        } else {
            // A value flag given as the last argument has no value and fails the parse.
            if (i + 1 >= argc) return false;
            const std::string value = argv[++i] ? argv[i] : "";
            if (arg == "--frames") options.frames = readUnsigned(value);
            else if (arg == "--screenshot") options.screenshot = value;
            else if (arg == "--input-script") options.inputScript = value;
            else if (arg == "--record-input") options.recordInput = value;
            else if (arg == "--interp") {
                const int64_t hz = readLenientInteger(value);
                // Out-of-range rates are refused by the cross-check below.
                options.interp = hz < 0 || hz > kMaxInterpRate ? -1 : static_cast<int32_t>(hz);
                options.interpGiven = true;
            } else if (arg == "--settings") options.settings = value;
            else if (arg == "--window-mode") {
                if (!oneOf(value, {"windowed", "fullscreen", "borderless"})) return false;
                options.windowMode = value;
            } else if (arg == "--window-scale") {
                if (!readStrictInteger(value, 1, 8, options.windowScale)) return false;
            } else if (arg == "--volume") {
                if (!readStrictInteger(value, 0, 100, options.volume)) return false;
            } else if (arg == "--resolution-scale") {
                // "auto" is stored as 0, which the cross-check refuses for the software renderer.
                options.resolutionScale = value == "auto" ? 0 : readUnsigned32(value);
                options.resolutionScaleGiven = true;
            } else if (arg == "--renderer") {
                if (!oneOf(value, {"software", "gpu"})) return false;
                options.renderer = value;
            } else if (arg == "--widescreen") {
                int w = 4;
                int h = 3;
                // The aspect is only validated here; the option keeps the original text.
                if (!parseAspect(value, w, h)) return false;
                options.widescreen = value;
            } else if (arg == "--dump-dir") options.dumpDir = value;
            else if (arg == "--texture-dump") options.textureDump = value;
            else if (arg == "--mods") options.mods = value;
            else if (arg == "--text-speed") {
                if (!oneOf(value, {"normal", "fast", "instant"})) return false;
                options.textSpeed = value;
            } else if (arg == "--dump-from") options.dumpFrom = readUnsigned(value);
            else if (arg == "--dump-to") options.dumpTo = readUnsigned(value);
            else if (arg == "--memcard1") options.memcard1 = value;
            else if (arg == "--memcard2") options.memcard2 = value;
            else if (arg == "--recomp-quantum") options.recompQuantum = readUnsigned32(value);
            else return false;
        }
    }

    // With no disc path the parse fails even when every flag was valid.
    if (!haveDisc) return false;
    const int32_t hz = options.interp;
    // Accepted rates are 0, 30, 90, or a positive multiple of 60 up to kMaxInterpRate; 45 and 100
    // fail.
    if (!(hz == 0 || hz == 30 || hz == 90 || (hz > 0 && hz <= kMaxInterpRate && hz % 60 == 0))) return false;
    if (options.recompQuantum == 0) return false;
    const bool software = options.renderer == "software";
    // The software renderer needs a fixed scale of 1..4, while gpu also allows 0 (auto) and goes
    // up to 9.
    if (software && options.resolutionScale == 0) return false;
    if (options.resolutionScale > (software ? 4u : 9u)) return false;
    // The software renderer above 60 Hz also requires scale 1.
    if (software && hz > 60 && options.resolutionScale != 1) return false;
    return true;
}

const char* playerUsageText() {
    return "Usage: zevrik_sdl <disc.cue> [options]\n"
           "  --frames N           quit after N emulated frames\n"
           "  --screenshot file    save the last presented frame as BMP on quit\n"
           "  --input-script file  scripted pad presses (<frame> <button> [<hold>] per line)\n"
           "  --record-input file  write the pad presses you play as an --input-script (flushed every 600\n"
           "                       frames and on quit; also records the scripted presses of --input-script)\n"
           "  --interp HZ          present HZ pictures/s (= video.fps_target): 90 or a multiple of 60\n"
           "                       (120) synthesize the pictures between the game's frames (display only,\n"
           "                       one game frame late; 90 = 3 presents per 2 game frames); 30 presents\n"
           "                       every other frame (game and audio stay at 60 Hz); 0 = 60\n"
           "  --resolution-scale N internal resolution N x 320x240 (1-4, default 1 = native; gpu 1-9\n"
           "                       or auto); display only, the game still sees the native VRAM\n"
           "  --renderer R         software (default) or gpu (video.renderer): draw the scaled picture on the host GPU\n"
           "                       (SDL_gpu on Vulkan; docs/GPU_RENDERER.md); then --resolution-scale 1-9 or auto\n"
           "  --widescreen A       off (default), 16:9, 21:9 or W:H: wider 3D view, shown at that aspect\n"
           "                       (2D-only and FMV frames stay 4:3; docs/WIDESCREEN.md)\n"
           "  --dump-dir D --dump-from F --dump-to G   every presented picture of frames F..G as PNG\n"
           "  --texture-dump D     write every VRAM texture the game samples as D/<HASH>_<bits>bit_<WxH>.png (docs/HD_TEXTURES.md)\n"
           "  --mods D             mods: D/<mod>/textures/<HASH>.png, D/<mod>/files/Fnnnn.BIN (+ manifest.json priority/serial)\n"
           "  --text-speed S       dialogue speed: normal (game default), fast or instant; also set by a mod\n"
           "                       manifest \"gameplay\": {\"text_speed\": ...} (this flag wins). Disc 1 (JP, US) only\n"
           "  --stats             per second: game flips, distinct pictures, interpolable pairs\n"
           "  --memcard1 F, --memcard2 F   memory card in slot 1/2: raw 128 KB .mcd, created and\n"
           "                       formatted if missing, rewritten atomically when the game saves\n"
           "  --recomp             run the recompiled code linked into this build (local\n"
           "                       -DZVK_RECOMP_GENERATED_DIR builds)   --recomp-quantum N (default 1)\n"
           "  --unthrottled        no 60 Hz pacing    --hidden  no visible window\n"
           "  --settings F         settings file (default: per-user config dir; docs/SETTINGS.md);\n"
           "                       command line options override it\n"
           "  --save-settings      write the effective settings (file + command line) back to the file\n"
           "  --window-mode M      windowed, fullscreen or borderless (Alt+Enter toggles)\n"
           "  --window-scale N     windowed size = 320x240 * N (1..8)\n"
           "  --volume N, --mute   master volume 0..100 / silence\n"
           "Keys: F5 save state, F8 load state, F6/F7 previous/next slot (0-9; files\n"
           "  <save_dir>/<serial>.state<N>), Tab or gamepad right-stick click held = fast-forward\n"
           "  (up to video.fast_forward_max x, audio muted), Alt+Enter fullscreen, Esc quit\n";
}

}  // namespace zevrik
