/*
 * Reads a boolean member; a missing key or a member of any other kind gives the fallback.
 */
#include "core/util/json.h"

namespace zevrik {

bool JsonValue::getBool(const std::string& key, bool fallback) const {
    const JsonValue* member = find(key);
    return member && member->kind == JsonKind::Bool ? member->boolValue : fallback;
}

}  // namespace zevrik
