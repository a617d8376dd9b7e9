/*
 * Parses the process arguments and runs a single action. runCommandLine first initializes the
 * TextLauncher, then walks the arguments: --version and --help answer at once, --trace-out and the
 * harness options of kHarnessOptions are stepped over, and --boot hands the whole list to
 * parseBootOptions and runBootHarness. The first other argument is tried as a self-test name and
 * then as a launcher action in runAction. When no action is left, the hub menu and the launch
 * follow. Unknown arguments print the usage and return 1; otherwise the exit code is that of the
 * chosen action.
 */
#include "cli/command_line.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/harness/boot_harness.h"
#include "cli/harness/boot_options.h"
#include "cli/hub/portal.h"
#include "cli/program_info.h"
#include "cli/selftest/self_tests.h"
#include "cli/hub/text_launcher.h"

namespace zevrik {
namespace {

// The harness options and how many values each takes: the first pass steps
// over them so that they never count as the action.
struct SkippedOption {
    // The option exactly as typed; it is compared whole against each argument.
    const char* name;
    // How many following arguments belong to the option: 0 for flags, and 2 only for
    // --save-state-at.
    int values;
};
// --trace-out and --boot are not listed because runCommandLine handles them before consulting this
// table. For example, "--save-state-at 600 s.bin" is stepped over as three arguments.
constexpr SkippedOption kHarnessOptions[] = {
    {"--stop-at-first-load", 0}, {"--recomp", 0},        {"--eager-devices", 0},
    {"--max-frames", 1},         {"--dump-ram", 1},      {"--dump-vram", 1},
    {"--dump-frames", 1},        {"--dump-audio", 1},    {"--dump-ram-at-loads", 1},
    {"--every", 1},              {"--press", 1},         {"--input-script", 1},
    {"--watch-pc", 1},           {"--recomp-quantum", 1}, {"--memcard1", 1},
    {"--memcard2", 1},           {"--mods", 1},          {"--widescreen", 1},
    {"--load-state", 1},         {"--save-state-at", 2},
};

// A linear search by exact match. It returns -1 for a non-harness option, so the caller can tell
// "skip 0 values" apart from "not found".
int harnessOptionValues(const std::string& arg) {
    for (const SkippedOption& option : kHarnessOptions) {
        if (arg == option.name) return option.values;
    }
    return -1;
}

// The shared failure path for unknown options and for actions missing their value. The message
// goes to standard error, the usage to standard output, and the exit code is 1.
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
    // The build line carries the compiler's __DATE__ and __TIME__, so it changes with each
    // rebuild, not with each run.
    text += std::string("Build: ") + __DATE__ + " " + __TIME__ + "\n";
    return text;
}

std::ostream& printUsage(const char* program) {
    // The stream is returned so callers can chain more output after the usage. It is always
    // standard output, even when the usage follows an error message.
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
        << "                     --dump-frames <dir> --every N   display area PNG every N frames (dir must exist)\n"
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

namespace {

// An action value: the next argument, when there is one that does not
// begin with '-'.
const std::string* actionValue(const std::vector<std::string>& args, size_t i) {
    // rfind('-', 0) only looks at position 0, so this is a starts-with test. An empty next
    // argument therefore counts as a value, while "-x" or "--scan" does not. The pointer refers
    // into args and lives as long as that vector does.
    if (i + 1 >= args.size() || args[i + 1].rfind('-', 0) == 0) return nullptr;
    return &args[i + 1];
}

// Reads a leading decimal number as atoi does; 0 when there is none.
int32_t leadingInteger(const std::string& text) {
    // Works like atoi. It skips space and '\t' through '\r', takes one optional sign, then reads
    // digits: " +42x" gives 42, "-3" gives -3.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Reading stops once the value passes INT32_MAX, so the 64-bit accumulator cannot overflow
        // on long digit strings.
        if (value > INT32_MAX) break;  // far outside any disc number
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int runAction(TextLauncher& launcher, const std::vector<std::string>& args, size_t i, const char* program) {
    const std::string& a = args[i];
    // Every branch returns, so exactly one action runs. --launch and --diagnostics pass on the
    // launcher's own exit code.
    if (a == "--launch") return launcher.launch();
    if (a == "--config") {
        launcher.printMenu();
        return 0;
    }
    if (a == "--scan") {
        const std::string* folder = actionValue(args, i);
        // With no folder argument, or when the next argument is an option, the working folder "."
        // is scanned.
        printScanListing(folder ? *folder : ".");
        return 0;
    }
    if (a == "--diagnostics") return runDiagnostics(launcher);
    if (a == "--portal") {
        // Each Portal action builds its own Portal and loads kHubConfigFileName first, so it works
        // on the stored hub configuration rather than on a fresh one.
        Portal portal;
        portal.loadConfig(kHubConfigFileName);
        portal.runMenu(std::cin, std::cout);
        return 0;
    }
    if (a == "--disc1" || a == "--disc2") {
        const std::string* path = actionValue(args, i);
        if (!path) return unknownOption(a, program);
        // --disc1 maps to slot 1 and --disc2 to slot 2.
        const int32_t slot = a == "--disc1" ? 1 : 2;
        Portal portal;
        portal.loadConfig(kHubConfigFileName);
        portal.linkDisc(slot, *path);
        std::cout << "[Portal] Linked Disc " << slot << ": " << *path << "\n";
        return 0;
    }
    if (a == "--swap-disc") {
        const std::string* value = actionValue(args, i);
        if (!value) return unknownOption(a, program);
        Portal portal;
        portal.loadConfig(kHubConfigFileName);
        // The value is read like atoi, so "2", " 2" and "2nd" all name disc 2. The confirmation is
        // printed only when setActiveDisc returns true; the exit code is 0 either way.
        const int32_t number = leadingInteger(*value);
        if (portal.setActiveDisc(number)) std::cout << "[Portal] Set active disc to: Disc " << number << "\n";
        return 0;
    }
    if (a == "--verify-disc") {
        const std::string* file = actionValue(args, i);
        if (!file) return unknownOption(a, program);
        DiscSlot slot = inspectDiscImage(*file, 0);
        printDiscInspection(std::cout, *file, slot);
        // The details are printed in both cases. The exit code then follows the inspection: 0 when
        // the slot came back verified, 1 otherwise.
        return slot.verified ? 0 : 1;
    }
    // The component self-tests are not part of this build: every other
    // argument, "--test-" options included, is unknown.
    return unknownOption(a, program);
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    // argv[0] may be absent or null, in which case "zevrik" is used as the program name in the
    // usage text. Null argv entries become empty strings, so args keeps one entry per argc.
    const char* program = argc > 0 && argv[0] ? argv[0] : "zevrik";
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");

    // Every run first loads zevrik_config.json from the working folder, or
    // creates it with the defaults.
    TextLauncher launcher;
    // This runs before any argument is looked at, so even --version and --help load or create the
    // config.
    launcher.initialize();

    // Index 0 is the program name. The loop only advances past --trace-out and harness options;
    // every other branch returns, so the first remaining argument decides the action. Example:
    // "zevrik --max-frames 10 --scan roms" steps over two arguments and then scans roms.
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
            // Unlike actionValue, this takes the next argument as the path even when it begins
            // with '-'; only a missing argument is an error.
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
            // parseBootOptions rescans the whole list from index 1, so harness options written
            // before --boot apply as well as those after it. The trace path is then set again from
            // the last --trace-out it saw.
            if (!parseBootOptions(args, options, &traceOutputPath, std::cerr)) return 1;
            if (!traceOutputPath.empty()) setEngineTraceOutput(traceOutputPath);
            return runBootHarness(disc, options);
        }
        int values = harnessOptionValues(a);
        if (values >= 0) {
            // Skips the option and its values. If a trailing option lacks its value, i moves past
            // the end, which simply ends the loop.
            i += 1 + static_cast<size_t>(values);
            continue;
        }
        // Self-tests are looked up before the launcher actions. A null result from findSelfTest
        // falls through to runAction.
        if (SelfTestFunction selfTest = findSelfTest(a)) return selfTest();
        return runAction(launcher, args, i, program);
    }

    // No action: the hub menu, then the start screen.
    launcher.printMenu();
    // This exit code is reached only when there were no arguments, or when every argument was a
    // harness option or --trace-out.
    return launcher.launch();
}

}  // namespace zevrik
