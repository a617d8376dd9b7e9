// The JSON reader and writer: a document that parses is written out compact
// and indented, both texts parse again, and from then on writing and reading
// change nothing. (The first writing may round: numbers that are not whole
// are written with 9 significant digits.)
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
    const std::optional<zevrik::JsonValue> indented = zevrik::parseJson(doc->dump(2));
    const std::optional<zevrik::JsonValue> once = zevrik::parseJson(doc->dump());
    if (!indented || !once || indented->dump() != once->dump()) std::abort();
    const std::string written = once->dump();
    const std::optional<zevrik::JsonValue> twice = zevrik::parseJson(written);
    if (!twice || twice->dump() != written) std::abort();
    return 0;
}
