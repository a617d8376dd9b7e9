/*
 * Reads and writes launcher.json. The text is first parsed into RawJson through SAX events rather
 * than a JSON value, so repeated keys and the integer, negative and float distinction survive.
 * parseLauncherConfig starts from the defaults and accepts either an object keyed by field name or
 * an array giving the fields by position in kFieldNames order, so a missing field keeps its
 * default. Any broken rule yields none, and readLauncherConfig then returns the defaults;
 * launcherConfigText writes the object form with every field in kFieldNames order.
 */
#include "launcher/launcher_config.h"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "launcher/data_folder.h"
#include "launcher/utf8_text.h"

namespace launcher {

LauncherConfig LauncherConfig::defaults() {
  LauncherConfig c;
  // The one default game also supplies the serials the settings are read with at load.
  c.games.push_back(Game{"Kalidor 2: Ashen Verdict", {"SLPS-09562", "SLPS-09563", "SLUS-09427", "SLUS-09431"}, {}});
  return c;
}

namespace {

// A JSON value as written, objects keeping every member in file order (so a
// repeated key can be seen) and numbers keeping whether they were written as
// plain integers.
struct RawJson {
  // Integer and Float record only their kind, never a value, so only a non-negative integer can be
  // read as a number.
  enum class Kind { Null, Bool, Unsigned, Integer, Float, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsignedValue = 0;
  std::string text;
  std::string key;              // the member name, when in an object
  std::vector<RawJson> items;   // elements, or members in file order
};

// stack_ points at the open containers, and each value lands in slot(): the root first, then a new
// element at the end of an open array, or the member key() just appended to an open object. The
// pointers stay valid because only the innermost open container's items grow, and the parent that
// holds it does not grow meanwhile.
class RawBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  RawJson root;

  bool null() override { return put(RawJson{}); }
  bool boolean(bool v) override {
    RawJson j;
    j.kind = RawJson::Kind::Bool;
    j.boolean = v;
    return put(std::move(j));
  }
  bool number_integer(number_integer_t) override {
    RawJson j;
    j.kind = RawJson::Kind::Integer;  // only negative values arrive here
    return put(std::move(j));
  }
  bool number_unsigned(number_unsigned_t v) override {
    RawJson j;
    j.kind = RawJson::Kind::Unsigned;
    j.unsignedValue = v;
    return put(std::move(j));
  }
  bool number_float(number_float_t, const string_t&) override {
    RawJson j;
    j.kind = RawJson::Kind::Float;
    return put(std::move(j));
  }
  bool string(string_t& v) override {
    RawJson j;
    j.kind = RawJson::Kind::String;
    j.text = std::move(v);
    return put(std::move(j));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    RawJson j;
    j.kind = RawJson::Kind::Object;
    return open(std::move(j));
  }
  bool key(string_t& k) override {
    // Appends a member holding only its name; the following value or container event fills it in
    // through slot().
    stack_.back()->items.emplace_back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    RawJson j;
    j.kind = RawJson::Kind::Array;
    return open(std::move(j));
  }
  bool end_array() override { return close(); }
  // Returning false from any handler stops the parse, and sax_parse then reports failure.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<RawJson*> stack_;
  bool started_ = false;

  RawJson* slot() {
    if (stack_.empty()) {
      started_ = true;
      return &root;
    }
    RawJson* top = stack_.back();
    if (top->kind == RawJson::Kind::Array) top->items.emplace_back();
    return &top->items.back();  // an object's member was made by key()
  }
  bool put(RawJson v) {
    RawJson* s = slot();
    // The name already in the slot is carried over, since assigning the new value would otherwise
    // erase it.
    v.key = std::move(s->key);
    *s = std::move(v);
    return true;
  }
  bool open(RawJson v) {
    RawJson* s = slot();
    v.key = std::move(s->key);
    *s = std::move(v);
    // The container stays the target of slot() until its matching end event pops it.
    stack_.push_back(s);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

std::optional<RawJson> parseRaw(std::string_view text) {
  RawBuilder builder;
  // The parser itself would also skip a byte order mark; only one is allowed.
  if (dropByteOrderMark(text).size() != text.size()) return std::nullopt;
  if (!jsonTextWithinLimits(text)) return std::nullopt;
  // The final true makes sax_parse reject any text after the first value.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json, true);
  if (!ok) return std::nullopt;
  return std::move(builder.root);
}

using Kind = RawJson::Kind;

bool readText(const RawJson& v, std::string& out) {
  if (v.kind != Kind::String) return false;
  out = v.text;
  return true;
}

// A game is either an object with name, serials and optional discs members (other keys ignored,
// any of these three repeated rejects it) or an array of two or three items in that order. Serials
// must all be strings, and each disc path must be a string, keyed by its language.
bool readGame(const RawJson& v, Game& game) {
  const RawJson* name = nullptr;
  const RawJson* serials = nullptr;
  const RawJson* discs = nullptr;
  if (v.kind == Kind::Object) {
    for (const RawJson& value : v.items) {
      const std::string& key = value.key;
      // Maps a key to the pointer it fills, or to none for keys that are skipped.
      const RawJson** field = key == "name" ? &name : key == "serials" ? &serials : key == "discs" ? &discs : nullptr;
      if (!field) continue;
      if (*field) return false;  // repeated key
      *field = &value;
    }
  } else if (v.kind == Kind::Array) {
    if (v.items.size() < 2 || v.items.size() > 3) return false;
    name = &v.items[0];
    serials = &v.items[1];
    if (v.items.size() == 3) discs = &v.items[2];
  } else {
    return false;
  }
  if (!name || !serials || !readText(*name, game.name)) return false;
  if (serials->kind != Kind::Array) return false;
  for (const auto& s : serials->items) {
    if (s.kind != Kind::String) return false;
    game.serials.push_back(s.text);
  }
  if (discs) {
    if (discs->kind != Kind::Object) return false;
    for (const RawJson& path : discs->items) {
      if (path.kind != Kind::String) return false;
      game.discs[path.key] = path.text;  // a repeated language: the later path wins
    }
  }
  return true;
}

// One field of LauncherConfig by its position in the file's field order.
bool readField(std::size_t index, const RawJson& v, LauncherConfig& c) {
  switch (index) {
    case 0: return readText(v, c.game_exe);
    case 1: return readText(v, c.renderer);
    case 2:
      // Only a non-negative integer up to 4294967295 is accepted; a negative number, a float or
      // 5000000000 rejects the whole file.
      if (v.kind != Kind::Unsigned || v.unsignedValue > std::numeric_limits<std::uint32_t>::max()) return false;
      c.resolution = static_cast<std::uint32_t>(v.unsignedValue);
      return true;
    case 3:
      if (v.kind != Kind::Bool) return false;
      c.check_updates = v.boolean;
      return true;
    case 4: {
      // One bad game rejects the file, and the list replaces the default games only once all of
      // its games have been read.
      if (v.kind != Kind::Array) return false;
      std::vector<Game> games;
      for (const auto& item : v.items) {
        Game g;
        if (!readGame(item, g)) return false;
        games.push_back(std::move(g));
      }
      c.games = std::move(games);
      return true;
    }
    default: return false;
  }
}

// The order here must match the cases of readField and the positions of the array form.
constexpr const char* kFieldNames[] = {"game_exe", "renderer", "resolution", "check_updates", "games"};
constexpr std::size_t kFieldCount = std::size(kFieldNames);

}  // namespace

std::optional<LauncherConfig> parseLauncherConfig(std::string_view text) {
  const auto raw = parseRaw(dropByteOrderMark(text));
  if (!raw) return std::nullopt;
  LauncherConfig c = LauncherConfig::defaults();
  if (raw->kind == Kind::Object) {
    std::set<std::size_t> seen;
    for (const RawJson& value : raw->items) {
      // Each key is matched against every field name, and kFieldCount stands for no match.
      std::size_t index = kFieldCount;
      for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (value.key == kFieldNames[i]) index = i;
      }
      if (index == kFieldCount) continue;  // unknown key: skipped
      // A field named twice rejects the file.
      if (!seen.insert(index).second) return std::nullopt;
      if (!readField(index, value, c)) return std::nullopt;
    }
  } else if (raw->kind == Kind::Array) {
    // Fewer items than fields leave the rest at their defaults; for example ["p.exe", "gpu"] sets
    // game_exe and renderer only.
    if (raw->items.size() > kFieldCount) return std::nullopt;
    for (std::size_t i = 0; i < raw->items.size(); ++i) {
      if (!readField(i, raw->items[i], c)) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // An explicit empty games list rejects the file.
  if (c.games.empty()) return std::nullopt;
  return c;
}

LauncherConfig readLauncherConfig(std::string* notRead) {
  const auto text = readUtf8File(launcherConfigPath(), notRead);
  if (!text) return LauncherConfig::defaults();
  if (auto c = parseLauncherConfig(*text)) return std::move(*c);
  return LauncherConfig::defaults();
}

// Discs are written in the map's key order. The replace handler writes invalid UTF-8 as U+FFFD
// instead of throwing.
std::string launcherConfigText(const LauncherConfig& config) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["game_exe"] = config.game_exe;
  doc["renderer"] = config.renderer;
  doc["resolution"] = config.resolution;
  doc["check_updates"] = config.check_updates;
  doc["games"] = nlohmann::ordered_json::array();
  for (const auto& g : config.games) {
    nlohmann::ordered_json game = nlohmann::ordered_json::object();
    game["name"] = g.name;
    game["serials"] = g.serials;
    game["discs"] = nlohmann::ordered_json::object();
    for (const auto& [lang, path] : g.discs) game["discs"][lang] = path;
    doc["games"].push_back(std::move(game));
  }
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace launcher
