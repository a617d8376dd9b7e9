#pragma once
// The Portal: the disc-slot hub of `zevrik`. Two slots (disc 1, the main
// story; disc 2, the bonus or swap disc) and an active disc, kept in
// zevrik_config.json with the rest of the hub settings; disc inspection,
// a search of a few folders, a status screen with a one-shot menu, and a
// short boot of the active disc.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/hub/hub_config_file.h"
#include "cli/hub/hub_settings.h"
#include "core/disc/known_discs.h"

namespace zevrik {

struct DiscSlot {
    int32_t slotNumber = 1;
    std::string path;
    bool verified = false;
    DiscInfo discInfo;
    std::string volumeLabel;
    uint64_t filesCount = 0;
    std::string bootExecutable;
};

// Inspects one file; a requested number of 0 or less gives slot number 1
// unless an identified disc names its own.
DiscSlot inspectDiscImage(const std::string& path, int32_t slotNumber);
// The "Disc Inspection: " block of "--verify-disc".
void printDiscInspection(std::ostream& out, const std::string& file, const DiscSlot& slot);

class Portal {
public:
    Portal();

    bool loadConfig(const std::string& path);
    bool saveConfig();
    bool linkDisc(int32_t slot, const std::string& path);
    bool setActiveDisc(int32_t number);
    std::vector<std::string> scanForDiscs(const std::vector<std::string>& folders);
    void printStatus(std::ostream& out) const;
    int launchActiveDisc();
    void runMenu(std::istream& in, std::ostream& out);

    DiscSlot firstSlot;
    DiscSlot secondSlot;
    int32_t activeDisc = 1;
    HubSettings settings;
    std::string configPath = kHubConfigFileName;

private:
    // The folders the Portal searches, relative to the working folder.
    static const std::vector<std::string>& searchFolders();
    // Asks for a path on `in` and links it into the slot (menu items 4 and 5).
    void askAndLinkDisc(int32_t slot, std::istream& in, std::ostream& out);
    // Asks for the active profile's turbo speed (menu item 7).
    void askTurboSpeed(std::istream& in, std::ostream& out);

    // The file loaded last, when it could not be read (never replaced) or
    // used (the next save keeps a copy).
    KeptConfigFile kept_;
};

}  // namespace zevrik
