#include "cli/command_line.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/boot_harness.h"
#include "cli/boot_options.h"
#include "cli/self_tests.h"

namespace zevrik {
namespace {

// The harness options and how many values each takes: the first pass steps
// over them so that they never count as the action.
struct SkippedOption {
    const char* name;
    int values;
};
constexpr SkippedOption kHarnessOptions[] = {
    {"--stop-at-first-load", 0}, {"--recomp", 0},        {"--eager-devices", 0},
    {"--max-frames", 1},         {"--dump-ram", 1},      {"--dump-vram", 1},
    {"--dump-frames", 1},        {"--dump-audio", 1},    {"--dump-ram-at-loads", 1},
    {"--every", 1},              {"--press", 1},         {"--input-script", 1},
    {"--watch-pc", 1},           {"--recomp-quantum", 1}, {"--memcard1", 1},
    {"--memcard2", 1},           {"--mods", 1},          {"--widescreen", 1},
    {"--load-state", 1},         {"--save-state-at", 2},
};

int harnessOptionValues(const std::string& arg) {
    for (const SkippedOption& option : kHarnessOptions) {
        if (arg == option.name) return option.values;
    }
    return -1;
}

int unknownOption(const std::string& arg, const char* program) {
    std::cerr << "Unknown option: " << arg << "\n";
    printUsage(program);
    return 1;
}

}  // namespace

std::string versionText() {
    std::string text = "Zevrik - Native Launcher & Hub\n";
    text += std::string("Version: ") + kZevrikVersion + "\n";
    text += std::string("Target Game: ") + kTargetGame + "\n";
    text += "\n";
    text += std::string("Build: ") + __DATE__ + " " + __TIME__ + "\n";
    return text;
}

std::ostream& printUsage(const char* program) {
    std::ostream& out = std::cout;
    out << "Usage: " << program << " [options]\n"
        << "\n"
        << "Launcher Options:\n"
        << "  --portal           Launch interactive Zevrik Portal & Game Hub\n"
        << "  --launch           Directly boot the game using current configuration\n"
        << "  --disc1 <path>     Link Disc 1 image (Main Game)\n"
        << "  --disc2 <path>     Link Disc 2 image (Special Preview / Swap Disc)\n"
        << "  --swap-disc <1|2>  Switch active disc target\n"
        << "  --verify-disc <f>  Inspect and display technical details of any disc image\n"
        << "  --trace-out <file> Write a ZVKTRACE v1 execution trace (docs/TRACE_FORMAT)\n"
        << "  --boot <disc.cue>  Headless boot harness: run the disc's BOOT EXE with the HLE BIOS and\n"
        << "                     log milestones (main, scene loop, load_file_by_id/cd_read_start, overlay\n"
        << "                     entries, scene changes, GP1 display mode, first polygon / image, SPU\n"
        << "                     key-on, unimplemented BIOS calls) for --max-frames N (default 600).\n"
        << "                     --stop-at-first-load   stop when the first load_file_by_id returns\n"
        << "                     --dump-ram <file>      2 MB RAM image at stop\n"
        << "                     --dump-ram-at-loads <dir>  RAM image at each load_file_by_id return\n"
        << "                     --dump-vram <png>      1024x512 VRAM at stop\n"
        << "                     --dump-frames <dir> --every N   display area PNG every N frames\n"
        << "                     --dump-audio <wav>     SPU output (voices + CD/XA), 16-bit stereo 44.1 kHz\n"
        << "                     --widescreen <W:H>     GTE widescreen (16:9, 21:9); frames stay 320 px wide\n"
        << "                                            (anamorphic), see docs/WIDESCREEN\n"
        << "                     --press <btn>@<frame>[+<n>]     hold a pad button n frames (default 5)\n"
        << "                     --input-script <file>  presses from lines <frame> <btn> [<n>] (# comments)\n"
        << "                     --watch-pc <hex>       log the first 20 hits of a PC (repeatable)\n"
        << "                     --recomp               run recompiled code linked into this build (local\n"
        << "                                            -DZVK_RECOMP_GENERATED_DIR builds) and report counters\n"
        << "                     --recomp-quantum <n>   cycles between service points (default 1 = exact\n"
        << "                                            interpreter timing; larger = faster, IRQs late)\n"
        << "                     --memcard1/2 <file>    memory card in slot 1/2: raw 128 KB .mcd image, created\n"
        << "                                            and formatted if missing, rewritten atomically on change\n"
        << "                     --eager-devices        tick devices after every instruction (reference for\n"
        << "                                            the lazy device time; same results, slower)\n"
        << "                     --save-state-at <N> <file>  write a save state at the end of frame N\n"
        << "                     --load-state <file>    start from a save state (same disc and build) instead\n"
        << "                                            of power-on; the run continues to --max-frames\n"
        << "  --config           Open interactive settings menu\n"
        << "  --scan [dir]       Scan directory for legal game disc images (.iso/.bin/.cue)\n"
        << "  --diagnostics      Run full diagnostic suite\n"
        << "  --version          Show launcher version\n"
        << "  --help             Show this help information\n"
        << "\n"
        << "Component Self-Tests:\n"
        << "  --test-portal      Verify Zevrik Portal & BYOC disc management\n"
        << "  --test-memory      Verify memory manager allocations and policies\n"
        << "  --test-input       Verify controller & KBM action bindings (SDL2 not integrated)\n"
        << "  --test-renderer    Verify renderer viewport logic (no GL context yet)\n"
        << "  --test-audio       Verify audio mixer logic (no physical output yet)\n"
        << "  --test-load        Verify binary/disc loader\n"
        << "  --test-tim         Verify TIM texture parser\n"
        << "  --test-vag         Verify VAG SPU audio decoder\n"
        << "  --test-gpu         Verify PS1 GPU VRAM & GP0/GP1 commands\n"
        << "  --test-bios        Verify PS1 BIOS HLE system call dispatcher\n"
        << "  --test-gte         Verify PS1 Geometry Transformation Engine math\n"
        << "  --test-exe         Verify PS-X EXE header and payload loader\n"
        << "  --test-spu         Verify PS1 SPU 24-voice audio mixer\n"
        << "  --test-str         Verify PS1 STR/MDEC CD-ROM XA video demuxer\n"
        << "  --test-engine      Verify Zevrik unified core engine & frame loop\n"
        << "  --test-window      Verify Window Context & GL presentation pipeline\n"
        << "  --test-mdec        Verify PS1 MDEC video macroblock IDCT decoder\n"
        << "  --test-save        Verify modern save state system\n"
        << "  --test-performance Run engine frametime benchmarks\n";
    return out;
}

int runCommandLine(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "zevrik";
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");

    size_t i = 1;
    while (i < args.size()) {
        const std::string& a = args[i];
        if (a == "--version") {
            std::cout << versionText();
            return 0;
        }
        if (a == "--help") {
            printUsage(program);
            return 0;
        }
        if (a == "--trace-out") {
            if (i + 1 == args.size()) {
                std::cerr << "--trace-out needs a file path\n";
                return 1;
            }
            setEngineTraceOutput(args[i + 1]);
            i += 2;
            continue;
        }
        if (a == "--boot") {
            if (i + 1 == args.size()) {
                std::cerr << "--boot needs a disc image (.cue/.bin/.iso)\n";
                return 1;
            }
            const std::string& disc = args[i + 1];
            BootOptions options;
            std::string traceOutputPath;
            if (!parseBootOptions(args, options, &traceOutputPath, std::cerr)) return 1;
            if (!traceOutputPath.empty()) setEngineTraceOutput(traceOutputPath);
            return runBootHarness(disc, options);
        }
        int values = harnessOptionValues(a);
        if (values >= 0) {
            i += 1 + static_cast<size_t>(values);
            continue;
        }
        if (SelfTestFunction selfTest = findSelfTest(a)) return selfTest();
        // The launcher, Portal, scan and diagnostics actions are not part of
        // this build: every other argument is unknown.
        return unknownOption(a, program);
    }

    // No action: the hub menu is not part of this build, so the usage text
    // stands in for it and the run reports that it did nothing.
    printUsage(program);
    return 1;
}

}  // namespace zevrik
