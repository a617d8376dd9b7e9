/*
 * Member lookup and in-place building for JsonValue trees. find reads an Object's sorted member
 * map, pushBack and set first reset a value of another kind to an empty Array or Object, and the
 * getters return the caller's fallback on any kind mismatch.
 */
#include "core/util/json.h"

namespace zevrik {

const JsonValue* JsonValue::find(const std::string& key) const {
    if (kind != JsonKind::Object) return nullptr;
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

JsonValue* JsonValue::find(const std::string& key) {
    // Reuses the const overload; the const is removed only from a pointer into this non-const
    // object.
    return const_cast<JsonValue*>(static_cast<const JsonValue&>(*this).find(key));
}

JsonValue& JsonValue::pushBack(JsonValue value) {
    // An Array keeps its items; any other kind, Null included, is replaced first, so a Null value
    // becomes an Array on its first push.
    if (kind != JsonKind::Array) {
        JsonValue array;
        array.kind = JsonKind::Array;
        *this = std::move(array);
    }
    items.push_back(std::move(value));
    return items.back();
}

JsonValue& JsonValue::set(const std::string& key, JsonValue value) {
    if (kind != JsonKind::Object) {
        std::string ownKey = key;  // `key` may be this value's own text
        JsonValue object;
        object.kind = JsonKind::Object;
        *this = std::move(object);
        // After the reset `members` is empty, so this slot is always new.
        JsonValue& slot = members[ownKey];
        slot = std::move(value);
        return slot;
    }
    JsonValue& slot = members[key];
    slot = std::move(value);
    return slot;
}

bool JsonValue::getBool(const std::string& key, bool fallback) const {
    const JsonValue* member = find(key);
    return member && member->kind == JsonKind::Bool ? member->boolValue : fallback;
}

double jsonNumberOr(const JsonValue& object, const std::string& key, double fallback) {
    const JsonValue* member = object.find(key);
    return member && member->kind == JsonKind::Number ? member->number : fallback;
}

std::string jsonStringOr(const JsonValue& object, const std::string& key, const std::string& fallback) {
    const JsonValue* member = object.find(key);
    return member && member->kind == JsonKind::String ? member->text : fallback;
}

}  // namespace zevrik
