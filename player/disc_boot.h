#pragma once
// Boots a disc image on the Engine: opens it, loads the boot executable that
// SYSTEM.CNF names into RAM and starts it under the kernel emulation. The
// player's own stand-in until the Engine boots discs by itself.

#include <string>

#include "core/engine/engine.h"

namespace zevrik {

// True with the Engine Running and its disc serial set (empty when the disc
// is not a known one); false after an ERROR line on the "ENGINE" channel.
bool bootDiscImage(Engine& engine, const std::string& path);

}  // namespace zevrik
