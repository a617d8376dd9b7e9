#pragma once
// The one in-memory JSON document type: settings, configuration files, mod
// manifests, texture-pack overrides and trace records are read into or built
// as JsonValue trees. Every value carries all payload fields; only the one
// selected by `kind` means anything. Objects keep their members sorted by key.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zevrik {

enum class JsonKind : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolValue = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    JsonValue() = default;
    JsonValue(bool b) : kind(JsonKind::Bool), boolValue(b) {}
    JsonValue(int n) : kind(JsonKind::Number), number(n) {}
    JsonValue(double n) : kind(JsonKind::Number), number(n) {}
    JsonValue(const char* s) : kind(JsonKind::String), text(s) {}
    JsonValue(std::string&& s) : kind(JsonKind::String), text(std::move(s)) {}

    // Memberwise: a move leaves the source with its kind and empty containers.
    JsonValue(const JsonValue&) = default;
    JsonValue(JsonValue&&) = default;
    JsonValue& operator=(const JsonValue&) = default;
    JsonValue& operator=(JsonValue&&) = default;

    // The member's value, or null when this is no Object or has no such key.
    const JsonValue* find(const std::string& key) const;
    JsonValue* find(const std::string& key);

    // Turn this value into an Array (discarding anything else it held) and
    // append `value`; returns the new last element.
    JsonValue& pushBack(JsonValue value);
    // Turn this value into an Object (discarding anything else it held) and
    // store `value` under `key`, replacing an earlier value of that key.
    JsonValue& set(const std::string& key, JsonValue value);

    // Text of the tree: compact for a negative indent, otherwise one element
    // or member per line, indented by `indent` spaces per level. No final newline.
    std::string dump(int indent = -1) const;

    // The member's bool, or `fallback` when this is no Object or the member is
    // missing or no Bool.
    bool getBool(const std::string& key, bool fallback) const;
    static void dumpTo(const JsonValue& value, std::string& out, int indent, int depth);
};

// The member's number, or `fallback` when it is missing or no Number.
double jsonNumberOr(const JsonValue& object, const std::string& key, double fallback);
// The member's text, or `fallback` when it is missing or no String.
std::string jsonStringOr(const JsonValue& object, const std::string& key, const std::string& fallback);

// Parses a whole document. On failure returns nothing and, when `error` is
// given, sets it to "<message> at offset <n>". `error` is cleared first.
std::optional<JsonValue> parseJson(const std::string& text, std::string* error = nullptr);

}  // namespace zevrik
