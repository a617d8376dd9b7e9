// JSON writer: keys in sorted order, numbers in two fixed forms, compact or
// indented layout.

#include <charconv>
#include <cmath>
#include <string>

#include "core/util/json.h"

namespace zevrik {
namespace {

// Integral values below this magnitude are written without exponent or point.
constexpr double kPlainIntegerLimit = 1e15;
constexpr int kNumberPrecision = 9;
// Holds the longest output of either form: up to 15 digits and a sign for plain integers, or nine
// significant digits with sign, point and exponent.
constexpr size_t kNumberBufferSize = 40;

// Compact output gets no line breaks at all; otherwise a newline and indent * depth spaces, so
// indent 2 at depth 3 gives six spaces.
void writeJsonIndent(std::string& out, int indent, int depth) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

void appendJsonString(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// "%.0f" for integral values below 1e15, "%.9g" otherwise, as printf in the
// classic locale would write them whatever the process locale is. JSON has no
// form for NaN or the infinities; they are written as null.
void appendJsonNumber(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    char buffer[kNumberBufferSize];
    // Examples: 3.0 gives "3", 1e15 fails the limit and gives "1e+15", and 1234567890.5 is not
    // integral and gives "1.23456789e+09".
    const bool plain = std::floor(x) == x && std::fabs(x) < kPlainIntegerLimit;
    const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 0)
                              : std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general,
                                              kNumberPrecision);
    out.append(buffer, result.ptr);
}

}  // namespace

void JsonValue::dumpTo(const JsonValue& value, std::string& out, int indent, int depth) {
    switch (value.kind) {
        case JsonKind::Null: out += "null"; break;
        case JsonKind::Bool: out += value.boolValue ? "true" : "false"; break;
        case JsonKind::Number: appendJsonNumber(out, value.number); break;
        case JsonKind::String: appendJsonString(out, value.text); break;
        case JsonKind::Array: {
            // Empty containers are written as [] or {} even when indenting, with no line break
            // inside.
            if (value.items.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            bool first = true;
            for (const JsonValue& item : value.items) {
                if (!first) out += ',';
                first = false;
                // Each element starts on its own line one level deeper; the closing bracket goes
                // back to this depth.
                writeJsonIndent(out, indent, depth + 1);
                dumpTo(item, out, indent, depth + 1);
            }
            writeJsonIndent(out, indent, depth);
            out += ']';
            break;
        }
        case JsonKind::Object: {
            if (value.members.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            bool first = true;
            // std::map iterates in key order, so equal trees always dump to equal text.
            for (const auto& [key, member] : value.members) {
                if (!first) out += ',';
                first = false;
                writeJsonIndent(out, indent, depth + 1);
                appendJsonString(out, key);
                // Indented output puts a space after the colon; compact output does not.
                out += indent < 0 ? ":" : ": ";
                dumpTo(member, out, indent, depth + 1);
            }
            writeJsonIndent(out, indent, depth);
            out += '}';
            break;
        }
    }
}

std::string JsonValue::dump(int indent) const {
    std::string out;
    // The root is at depth 0, so its closing bracket gets no indent.
    dumpTo(*this, out, indent, 0);
    return out;
}

}  // namespace zevrik
