#pragma once
// cli/hub: the text launcher and the Portal of `zevrik`, with the hub
// settings in zevrik_config.json, input profiles and the disc scan; the
// command line (cli/command_line.cpp) runs them for the hub and Portal options.
//
// The text launcher of `zevrik`: the hub menu, the start screen that links
// the first disc image it finds as the game copy, the scan listing and the
// diagnostics. It boots nothing; booting is the harness's and the Portal's.

#include <string>
#include <vector>

#include "cli/hub/hub_config_file.h"
#include "cli/hub/hub_settings.h"

namespace zevrik {

class TextLauncher {
public:
    // Loads zevrik_config.json from the current folder (creating it with the
    // defaults when it is missing); always true.
    bool initialize();
    // Replaces the settings from the file; true when they were taken from it
    // or the file was (re)written.
    bool loadConfig(const std::string& path);
    // Writes the settings to the file; true on success. A failure is also
    // reported on standard error.
    bool saveConfig(const std::string& path);

    // The start screen; returns 0.
    int launch();
    // The hub menu; reads no input.
    void printMenu();
    // Accepts a disc image as the linked game copy and saves the settings.
    bool verifyAndLinkDisc(const std::string& path);

    // The file last loaded, when it was left as it was because it could not
    // be read (a save never replaces it) or not used (a save keeps a copy).
    const KeptConfigFile& keptFile() const { return kept_; }

    HubSettings settings;
    bool initialized = false;

private:
    KeptConfigFile kept_;
};

// Scans "." and prints the diagnostic summary; returns 0.
int runDiagnostics(TextLauncher& launcher);
// The "--scan" listing of a folder.
void printScanListing(const std::string& folder);

}  // namespace zevrik
