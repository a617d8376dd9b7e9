/*
 * Runs the text-mode portal: two disc slots, each filled by inspecting an image file, plus a menu
 * that changes slots, widescreen and the active profile's turbo speed, and boots the engine on the
 * active slot. Settings come in through TextLauncher::loadConfig and go out through
 * writeHubConfigFile, and every change made here calls saveConfig at once. linkDisc is the one
 * place that fills a slot and copies its path into settings; loading, scanning and the path
 * prompts all go through it.
 */
#include "cli/hub/portal.h"

#include <filesystem>
#include <iostream>

#include "cli/hub/disc_scan.h"
#include "cli/hub/hub_config_file.h"
#include "cli/hub/text_launcher.h"
#include "core/disc/disc_image.h"
#include "core/engine/engine.h"
#include "core/util/utf8_path.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// Frames run after a successful boot, before launchActiveDisc returns.
constexpr int kBootFrames = 3;
constexpr size_t kRuleWidth = 71;

std::string rule(char c) { return std::string(kRuleWidth, c); }

// Truncates toward zero, so 0.555 shows as 55.
int32_t percent(float volume) { return static_cast<int32_t>(volume * 100.0f); }

// The identification line appears only for a verified slot whose disc was recognised; a slot
// verified by file count or size alone shows just the path.
std::string slotText(const DiscSlot& slot) {
    if (slot.path.empty()) return "[NOT SET]";
    if (!slot.verified) return "[UNVERIFIED] " + slot.path;
    std::string text = "[VERIFIED] " + slot.path;
    if (slot.discInfo.found) {
        text += "\n    ID: " + slot.discInfo.serial + " (" + slot.discInfo.region + ", " + slot.discInfo.edition +
                ", Boot: " + slot.bootExecutable + ")";
    }
    return text;
}

}  // namespace

// Tries three tests in turn, stopping at the first that passes: a recognised boot executable, an
// image with at least one indexed file, then a raw size above kRawImageMinSize, which labels the
// volume RAW_PS1_IMAGE. A slot number of 0 or less starts as 1.
DiscSlot inspectDiscImage(const std::string& path, int32_t slotNumber) {
    DiscSlot slot;
    slot.slotNumber = slotNumber > 0 ? slotNumber : 1;
    slot.path = path;
    const fs::path file = pathFromUtf8(path);
    std::error_code ec;
    // A path whose status cannot be read is treated like a missing one: it
    // cannot be inspected, so it stays unverified.
    if (!fs::exists(file, ec)) return slot;
    {
        DiscImage image;
        if (image.openImage(path)) {
            slot.bootExecutable = image.bootExecutablePath();
            slot.volumeLabel = image.volumeId;
            slot.filesCount = image.index.size();
            if (!slot.bootExecutable.empty()) {
                slot.discInfo = identifyDisc(slot.bootExecutable);
                if (slot.discInfo.found) {
                    slot.verified = true;
                    // A recognised disc number replaces the requested slot, so disc 2 scanned with
                    // slot 0 becomes slot 2; linkDisc then overwrites it with the slot it was
                    // asked for.
                    if (slot.discInfo.discNumber > 0) slot.slotNumber = slot.discInfo.discNumber;
                    return slot;
                }
            }
            if (slot.filesCount > 0) {
                slot.verified = true;
                return slot;
            }
        }
    }
    // Reached when the image did not open, or opened with no recognised executable and no files. A
    // size that cannot be read sets ec and leaves the slot unverified.
    const uintmax_t size = fs::file_size(file, ec);
    if (!ec && size > kRawImageMinSize) {
        slot.verified = true;
        slot.volumeLabel = "RAW_PS1_IMAGE";
    }
    return slot;
}

void printDiscInspection(std::ostream& out, const std::string& file, const DiscSlot& slot) {
    out << "Disc Inspection: " << file << "\n"
        << "  - Verified: " << (slot.verified ? "YES" : "NO") << "\n"
        << "  - Boot Executable: " << (slot.bootExecutable.empty() ? "N/A" : slot.bootExecutable) << "\n"
        << "  - Volume Label: " << (slot.volumeLabel.empty() ? "N/A" : slot.volumeLabel) << "\n"
        << "  - Files Count: " << slot.filesCount << "\n";
    if (slot.discInfo.found) {
        out << "  - Product ID: " << slot.discInfo.serial << "\n"
            << "  - Region: " << slot.discInfo.region << "\n"
            << "  - Edition: " << slot.discInfo.edition << "\n"
            << "  - Disc Number: " << slot.discInfo.discNumber << " of " << slot.discInfo.discCount << "\n";
    }
}

Portal::Portal() { secondSlot.slotNumber = 2; }

// Paths are relative to the working directory; launchActiveDisc and menu option 3 both scan this
// list.
const std::vector<std::string>& Portal::searchFolders() {
    static const std::vector<std::string> folders = {".", "roms", "discs", "docs/research"};
    return folders;
}

// Always returns true. Reading and converting the file is left to TextLauncher, whose settings are
// copied here and whose kept-file note is stored for the next save. disc1Path takes priority over
// romPath for slot 1, and each linkDisc call saves, so loading a file that names a disc rewrites
// it at once.
bool Portal::loadConfig(const std::string& path) {
    configPath = path;
    TextLauncher launcher;
    launcher.loadConfig(path);
    settings = launcher.settings;
    kept_ = launcher.keptFile();
    if (!settings.disc1Path.empty()) {
        linkDisc(1, settings.disc1Path);
    } else if (!settings.romPath.empty()) {
        linkDisc(1, settings.romPath);
    }
    if (!settings.disc2Path.empty()) linkDisc(2, settings.disc2Path);
    // Any other stored number makes activeDisc 1, while settings keep the stored value until the
    // next change.
    activeDisc = settings.activeDisc == 1 || settings.activeDisc == 2 ? settings.activeDisc : 1;
    return true;
}

bool Portal::saveConfig() {
    std::string error;
    // On failure the error goes to stderr and kept_ is left as it was.
    if (!writeHubConfigFile(settings, configPath, kept_, error)) {
        std::cerr << "[Portal] Could not save " << configPath << ": " << error << "\n";
        return false;
    }
    // The .bak notice is printed after a successful save that kept a copy; kept_ is then reset to
    // an empty KeptConfigFile.
    if (kept_.keepsCopyOf(configPath)) {
        std::cout << "[Portal] The earlier " << configPath << " is kept as " << configPath << ".bak\n";
        kept_ = KeptConfigFile{};
    }
    return true;
}

// The path is stored even when inspection fails, so an unverified path is still saved and shown.
// Only slot 1 updates settings.verified and also overwrites romPath. Returns whether the image was
// verified.
bool Portal::linkDisc(int32_t slot, const std::string& path) {
    if (slot != 1 && slot != 2) return false;
    DiscSlot result = inspectDiscImage(path, slot);
    result.slotNumber = slot;
    if (slot == 1) {
        firstSlot = result;
        settings.disc1Path = path;
        settings.romPath = path;
        settings.verified = result.verified;
    } else {
        secondSlot = result;
        settings.disc2Path = path;
    }
    // The save result is ignored; a failed write only prints to stderr.
    saveConfig();
    return result.verified;
}

bool Portal::setActiveDisc(int32_t number) {
    if (number != 1 && number != 2) return false;
    activeDisc = number;
    settings.activeDisc = number;
    saveConfig();
    return true;
}

// Only verified images are added to the result. A recognised disc 1 or 2 is linked only into an
// empty slot, so paths already set stay, and among several copies the first one walked wins.
std::vector<std::string> Portal::scanForDiscs(const std::vector<std::string>& folders) {
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        std::string error;
        // A folder that fails ends quietly; what it gave so far stays.
        walkDiscFiles(
            folder, {".cue", ".bin", ".iso", ".img"},
            [&](const std::string& path) {
                const DiscSlot slot = inspectDiscImage(path, 0);
                if (!slot.verified) return;
                found.push_back(path);
                if (!slot.discInfo.found) return;
                if (slot.discInfo.discNumber == 2 && secondSlot.path.empty()) {
                    linkDisc(2, path);
                } else if (slot.discInfo.discNumber == 1 && firstSlot.path.empty()) {
                    linkDisc(1, path);
                }
            },
            error, "[Portal]");
    }
    return found;
}

void Portal::printStatus(std::ostream& out) const {
    // The turbo line shows the active profile's speed, the value askTurboSpeed changes;
    // activeProfile uses vector::at.
    const InputProfile& profile = settings.input.activeProfile();
    out << "\n"
        << rule('=') << "\n"
        << "       \U0001F3AE Zevrik \u2014 Portal & Launcher Hub for Kalidor 2 AV          \n"
        << "              Native PC Runtime \u2022 Bring Your Own Copy (BYOC)          \n"
        << rule('=') << "\n"
        << "\n"
        << "[DISC SLOTS]\n"
        << "  Disc 1 (Main Story) : " << slotText(firstSlot) << "\n"
        << "  Disc 2 (Bonus/Swap) : " << slotText(secondSlot) << "\n"
        << "  Active Disc Target  : Disc " << activeDisc << "\n"
        << "\n"
        << "[SETTINGS & ENHANCEMENTS]\n"
        << "  Resolution          : " << settings.width << "x" << settings.height << " @ " << settings.targetFps
        << " FPS (VSync: " << (settings.vsync ? "ON" : "OFF") << ")\n"
        << "  Widescreen Viewport : " << (settings.widescreen ? "16:9 Active" : "Original 4:3") << "\n"
        << "  Turbo Mode          : " << profile.turboSpeed << "x Fast-Forward\n"
        << "  Audio Volume        : Master " << percent(settings.masterVolume) << "%, BGM "
        << percent(settings.bgmVolume) << "%\n"
        << rule('-') << "\n";
}

int Portal::launchActiveDisc() {
    std::cout << "\n[Portal] Preparing to launch Kalidor 2: Ashen Verdict (Disc " << activeDisc << ")...\n";
    // The slot's path is read again only when the scan returned at least one image; otherwise the
    // earlier path is kept.
    const DiscSlot& active = activeDisc == 2 ? secondSlot : firstSlot;
    std::string path = active.path;
    if (path.empty() || !active.verified) {
        std::cout << "[Portal] No verified disc in slot " << activeDisc << ". Running auto-scan...\n";
        if (!scanForDiscs(searchFolders()).empty()) path = (activeDisc == 2 ? secondSlot : firstSlot).path;
    }
    std::error_code ec;
    // An empty path or a missing file ends with the notice and exit code 1.
    if (path.empty() || !fs::exists(pathFromUtf8(path), ec)) {
        std::cout << "\n"
                  << rule('=') << "\n"
                  << "  [BYOC NOTICE] Legitimate game disc image not found.                 \n"
                  << "  Please provide your Kalidor 2: Ashen Verdict copy:              \n"
                  << "    - Kalidor 2 - Rhune - Ashen Verdict Disc 1 (.cue/.bin/.iso)  \n"
                  << "    - Kalidor 2 - Rhune - Ashen Verdict Disc 2 (Gallery Box)     \n"
                  << "  Place the disc image in './discs/' or use '--disc1 <path>'.         \n"
                  << rule('=') << "\n";
        return 1;
    }
    Engine& engine = Engine::instance();
    std::cout << "[Portal] Mounting disc image: " << path << "\n";
    if (!engine.bootDisc(path)) {
        // stdout is flushed first so the error line comes after the progress lines when both
        // streams go to one terminal.
        std::cout.flush();
        std::cerr << "[Portal] Engine failed to boot disc: " << path << "\n";
        return 1;
    }
    std::cout << "[Portal] Game booted successfully into Zevrik Engine!\n"
              << "[Portal] CPU Entry Point initialized. Engine state: RUNNING.\n";
    for (int i = 0; i < kBootFrames; ++i) engine.runFrame();
    std::cout << "[Portal] Executed initial hardware frames successfully.\n";
    return 0;
}

void Portal::askAndLinkDisc(int32_t slot, std::istream& in, std::ostream& out) {
    out << "Enter path to Disc " << slot << " image: ";
    std::string path;
    // End of input or a blank line leaves the slot as it was. Surrounding whitespace is trimmed
    // before linking, and the link is reported even when the image did not verify.
    if (!std::getline(in, path) || trimWhitespace(path).empty()) {
        out << "\nNo path given; Disc " << slot << " is unchanged.\n";
        return;
    }
    path = trimWhitespace(path);
    linkDisc(slot, path);
    out << "[Portal] Linked Disc " << slot << ": " << path << "\n";
}

void Portal::askTurboSpeed(std::istream& in, std::ostream& out) {
    out << "Enter turbo multiplier (" << kMinTurboSpeed << "-" << kMaxTurboSpeed << "): ";
    std::string line;
    if (!std::getline(in, line)) {
        out << "\n";
        return;
    }
    line = trimWhitespace(line);
    // Accepts exactly one digit from kMinTurboSpeed to kMaxTurboSpeed: "3" sets 3, while "10", "1"
    // or " 3x" are refused. The value is stored in the active profile, not in a shared setting.
    if (line.size() != 1 || line[0] < '0' + kMinTurboSpeed || line[0] > '0' + kMaxTurboSpeed) {
        out << "Turbo multiplier must be " << kMinTurboSpeed << " to " << kMaxTurboSpeed << "; it stays "
            << settings.input.activeProfile().turboSpeed << "x.\n";
        return;
    }
    settings.input.activeProfile().turboSpeed = line[0] - '0';
    saveConfig();
    out << "Turbo multiplier is now: " << settings.input.activeProfile().turboSpeed << "x\n";
}

// Runs a single round: shows status and menu, reads one line and acts on it. Option 8, any unknown
// text and end of input all just return, so repeating is up to the caller.
void Portal::runMenu(std::istream& in, std::ostream& out) {
    printStatus(out);
    out << "Portal Actions:\n"
        << "  1. Launch Game (Boot Active Disc)\n"
        << "  2. Switch Active Disc (Current: Disc " << activeDisc << ")\n"
        << "  3. Auto-Scan Storage for Game Discs\n"
        << "  4. Set Disc 1 Path\n"
        << "  5. Set Disc 2 Path\n"
        << "  6. Toggle Widescreen (16:9 / 4:3)\n"
        << "  7. Set Turbo Multiplier\n"
        << "  8. Exit Portal\n"
        << "Select option (1-8): ";
    out.flush();
    std::string line;
    if (!std::getline(in, line)) return;
    if (line == "1") {
        launchActiveDisc();
    } else if (line == "2") {
        // Flips between 1 and 2 without checking that the other slot holds a disc.
        activeDisc = activeDisc == 1 ? 2 : 1;
        settings.activeDisc = activeDisc;
        saveConfig();
        out << "Switched active disc to: Disc " << activeDisc << "\n";
    } else if (line == "3") {
        out << "Scanning local directories for game discs...\n";
        const size_t count = scanForDiscs(searchFolders()).size();
        out << "Discovered " << count << " valid disc image(s).\n";
    } else if (line == "4") {
        askAndLinkDisc(1, in, out);
    } else if (line == "5") {
        askAndLinkDisc(2, in, out);
    } else if (line == "6") {
        settings.widescreen = !settings.widescreen;
        saveConfig();
        out << "Widescreen viewport is now: " << (settings.widescreen ? "16:9" : "4:3") << "\n";
    } else if (line == "7") {
        askTurboSpeed(in, out);
    }
}

}  // namespace zevrik
