#pragma once
// The recompiled-code counters of a harness run, as six report lines.

#include <cstdint>
#include <string>

#include "core/engine/recomp.h"

namespace zevrik {

// At most this many PCs are listed per hot list.
inline constexpr size_t kRecompReportTopPcs = 12;

std::string recompReport(const RecompStats& stats, uint32_t quantum);

}  // namespace zevrik
