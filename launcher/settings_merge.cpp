/*
 * Reads the launcher's few settings out of the player's settings JSON and writes them back into
 * the same document, leaving every other member as it was. parseSettingsText and
 * readSettingsDocument turn text or a file into an object. readSettingsFields pulls typed values
 * along key paths with member and the read helpers, keeping the defaults for anything missing or
 * mistyped. mergeSettings writes the fields back through setJsonPath, and settingsText gives the
 * text to save.
 */
#include "launcher/settings_merge.h"

#include "launcher/utf8_text.h"

namespace launcher {
namespace {

using nlohmann::json;

// Follows `keys` one level at a time. It gives null as soon as a node is not an object or lacks
// the next key.
const json* member(const json& doc, std::initializer_list<std::string_view> keys) {
  const json* node = &doc;
  for (auto k : keys) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(k);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

void readText(const json& doc, std::initializer_list<std::string_view> keys, std::string& out) {
  if (const json* v = member(doc, keys); v && v->is_string()) out = v->get<std::string>();
}

void readBool(const json& doc, std::initializer_list<std::string_view> keys, bool& out) {
  if (const json* v = member(doc, keys); v && v->is_boolean()) out = v->get<bool>();
}

// A whole number of 0 or more written without fraction or exponent; only
// its low 32 bits are kept.
void readCount(const json& doc, std::initializer_list<std::string_view> keys, std::uint32_t& out) {
  const json* v = member(doc, keys);
  if (!v) return;
  // Floats and negative numbers are ignored. 4294967297 keeps only its low 32 bits and becomes 1.
  if (v->is_number_unsigned()) {
    out = static_cast<std::uint32_t>(v->get<std::uint64_t>());
  } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    out = static_cast<std::uint32_t>(v->get<std::int64_t>());
  }
}

}  // namespace

std::optional<json> parseSettingsText(std::string_view text) {
  text = dropByteOrderMark(text);
  // One leading mark is allowed. If a second one follows, the text is refused.
  if (dropByteOrderMark(text).size() != text.size()) return std::nullopt;
  if (!jsonTextWithinLimits(text)) return std::nullopt;
  // With exceptions turned off, a parse error gives a discarded value instead of throwing.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

SettingsDocument readSettingsDocument(const std::filesystem::path& path) {
  SettingsDocument out;
  std::error_code ec;
  // Only a file known to be missing gives the empty document. If the existence check itself fails,
  // reading is still tried.
  if (!std::filesystem::exists(path, ec) && !ec) return out;
  const auto text = readUtf8File(path, &out.notRead);
  auto doc = text ? parseSettingsText(*text) : std::nullopt;
  if (doc) {
    out.doc = std::move(*doc);
  } else {
    out.unreadable = true;
  }
  return out;
}

SettingsFields readSettingsFields(const json& doc, const std::vector<std::string>& serials) {
  SettingsFields f;
  readText(doc, {"general", "language"}, f.language);
  readCount(doc, {"video", "fps_target"}, f.fps_target);
  readText(doc, {"video", "window_mode"}, f.window_mode);
  readText(doc, {"video", "widescreen"}, f.widescreen);
  readCount(doc, {"audio", "master_volume"}, f.master_volume);
  // The clamp is applied here because readCount accepts any 32-bit value.
  if (f.master_volume > kMaxVolume) f.master_volume = kMaxVolume;
  readBool(doc, {"audio", "mute"}, f.mute);
  readText(doc, {"general", "save_dir"}, f.save_dir);
  readBool(doc, {"general", "pause_on_focus_loss"}, f.pause_on_focus_loss);
  for (const auto& serial : serials) {
    const json* v = member(doc, {"game", serial, "text_speed"});
    if (v && v->is_string()) {
      f.text_speed = v->get<std::string>();
      break;
    }
  }
  return f;
}

void setJsonPath(json& root, std::initializer_list<std::string_view> keys, json value) {
  json* node = &root;
  const auto last = keys.end() - 1;
  for (auto it = keys.begin(); it != last; ++it) {
    // An existing non-object on the path is replaced by an empty object, and its old value is
    // lost. For example, "video": 5 becomes {} before fps_target is set in it.
    if (!node->is_object()) *node = json::object();
    node = &(*node)[std::string(*it)];
    if (!node->is_object()) *node = json::object();
  }
  // Needed when there is a single key and the root is not an object, because the loop then never
  // runs.
  if (!node->is_object()) *node = json::object();
  (*node)[std::string(*last)] = std::move(value);
}

void mergeSettings(json& doc, const SettingsFields& f, const LauncherConfig& config) {
  // Only the first game's serials are written. A config with no games writes no text_speed.
  const std::vector<std::string> serials = config.games.empty() ? std::vector<std::string>{}
                                                                : config.games.front().serials;
  if (!doc.is_object()) doc = json::object();
  // An existing version, of any value, is left alone.
  if (!doc.contains("version")) doc["version"] = 1;
  setJsonPath(doc, {"general", "language"}, f.language);
  setJsonPath(doc, {"general", "save_dir"}, f.save_dir);
  setJsonPath(doc, {"general", "pause_on_focus_loss"}, f.pause_on_focus_loss);
  setJsonPath(doc, {"video", "fps_target"}, f.fps_target);
  setJsonPath(doc, {"video", "window_mode"}, f.window_mode);
  setJsonPath(doc, {"video", "widescreen"}, f.widescreen);
  // A resolution outside 1 to 4 leaves the document's resolution_scale as it was.
  if (config.resolution >= 1 && config.resolution <= 4) {
    setJsonPath(doc, {"video", "resolution_scale"}, config.resolution);
  }
  setJsonPath(doc, {"audio", "master_volume"}, f.master_volume);
  setJsonPath(doc, {"audio", "mute"}, f.mute);
  for (const auto& serial : serials) setJsonPath(doc, {"game", serial, "text_speed"}, f.text_speed);
}

// Invalid UTF-8 in strings becomes U+FFFD instead of throwing, and non-ASCII text is written
// as-is, not escaped.
std::string settingsText(const json& doc) { return doc.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace launcher
