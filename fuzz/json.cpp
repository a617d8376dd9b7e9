// The JSON reader: a document that parses is written out compact and indented,
// and both texts parse again to the same compact text.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<zevrik::JsonValue> doc = zevrik::parseJson(text, &error);
    if (!doc) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string compact = doc->dump();
    for (const std::string& written : {compact, doc->dump(2)}) {
        const std::optional<zevrik::JsonValue> again = zevrik::parseJson(written);
        if (!again || again->dump() != compact) std::abort();
    }
    return 0;
}
