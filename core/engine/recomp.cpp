// The list of modules compiled into this build. A build with generated code
// (ZVK_RECOMP_GENERATED_DIR) defines ZEVRIK_RECOMP_GENERATED and takes the list from
// that code, which must define builtInRecompModules itself.
#include "core/engine/recomp.h"

namespace zevrik {

#ifndef ZEVRIK_RECOMP_GENERATED
std::span<const RecompModule* const> builtInRecompModules() {
    return {};
}
#endif

}  // namespace zevrik
