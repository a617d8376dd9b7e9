/*
 * Checks the launcher configuration reader and writer against tables of JSON texts. Each row of
 * the reader table is parsed, and an accepted row is compared field by field with expected values.
 * The second test goes through readLauncherConfig, which falls back to the defaults whenever the
 * file is missing or rejected. The last test fixes the exact written text of the defaults, then
 * shows how one changed config is escaped and ordered, and that it parses back unchanged.
 */
#include <gtest/gtest.h>

#include "launcher/launcher_config.h"
#include "launcher_test_support.h"

namespace launcher {
namespace {

// The expected values of one reader case. The defaults equal those of LauncherConfig::defaults()
// as written out in WrittenText, so a row lists only the leading fields where it differs, in
// declaration order.
struct ConfigCase {
  const char* name;
  std::string text;
  bool ok;                      // false: the whole file is ignored
  std::string renderer = "software";
  std::uint32_t resolution = 1;
  bool checkUpdates = true;
  std::size_t games = 1;
  std::string firstGameName = "Kalidor 2: Ashen Verdict";
  std::size_t firstSerials = 4;
  std::map<std::string, std::string> firstDiscs = {};
};

// `levels` nested arrays under an unknown key, the innermost holding `inner`.
std::string nestedUnderUnknownKey(std::size_t levels, const std::string& inner, bool closed = true) {
  // With closed false, neither the arrays nor the object are closed. The input then ends
  // mid-nesting, so it can be rejected either for its depth or for being cut off.
  return R"({"renderer": "gpu", "x": )" + std::string(levels, '[') + inner +
         (closed ? std::string(levels, ']') + "}" : "");
}

// The depth rows set the limit. Sixty-three arrays around a value pass, and so do sixty-four empty
// arrays; one more level in either form is rejected. The innermost value thus counts as a level of
// its own.
TEST(LauncherConfigTest, ReaderTable) {
  const std::string bom = "\xEF\xBB\xBF";
  using namespace std::string_literals;
  // Any rejection throws away the whole file, even when only one field is wrong. A repeated
  // top-level key is refused, but a repeated disc language keeps the last value and a repeated
  // unknown key is skipped.
  const ConfigCase cases[] = {
      {"empty object", "{}", true},
      {"defaults text with BOM", bom + launcherConfigText(LauncherConfig::defaults()), true},
      {"two BOMs", bom + bom + "{}", false},
      {"resolution", R"({"resolution": 3})", true, "software", 3},
      {"resolution max", R"({"resolution": 4294967295})", true, "software", 4294967295u},
      {"resolution too large", R"({"resolution": 4294967296})", false},
      {"resolution fraction", R"({"renderer": "gpu", "resolution": 3.0})", false},
      {"resolution negative", R"({"renderer": "gpu", "resolution": -1})", false},
      {"resolution exponent", R"({"resolution": 3e0})", false},
      {"resolution string", R"({"renderer": "gpu", "resolution": "3"})", false},
      {"repeated key", R"({"renderer": "gpu", "renderer": "software"})", false},
      {"unknown key skipped", R"({"renderer": "gpu", "theme": "dark", "theme": [1, {"x": null}]})", true, "gpu"},
      {"null renderer", R"({"renderer": null})", false},
      {"check_updates false only", R"({"check_updates": false})", true, "software", 1, false},
      {"check_updates as number", R"({"check_updates": 0})", false},
      {"positional form", R"(["", "gpu", 2, false])", true, "gpu", 2, false},
      {"positional sixth element", R"(["", "gpu", 2, false, [["N", []]], 1])", false},
      {"positional wrong type", R"([1])", false},
      {"top level string", R"("x")", false},
      {"trailing second object", R"({} {})", false},
      {"trailing whitespace", "{}\r\n\t ", true},
      {"not json", "{", false},
      {"NUL after the document", "{}\0 {"s, false},
      {"value at depth 64", nestedUnderUnknownKey(63, "1"), true, "gpu"},
      {"value at depth 65", nestedUnderUnknownKey(64, "1"), false},
      {"empty array at depth 64", nestedUnderUnknownKey(64, ""), true, "gpu"},
      {"empty array at depth 65", nestedUnderUnknownKey(65, ""), false},
      {"brackets in strings do not nest", nestedUnderUnknownKey(63, R"("[[[{\"[")"), true, "gpu"},
      {"million levels", nestedUnderUnknownKey(1000000, ""), false},
      {"million levels unterminated", nestedUnderUnknownKey(1000000, "", false), false},
      {"game object without discs", R"({"games": [{"name": "G", "serials": ["S1"]}]})", true, "software", 1, true,
       1, "G", 1},
      {"game object without serials", R"({"games": [{"name": "G"}]})", false},
      {"game object repeated name", R"({"games": [{"name": "G", "name": "H", "serials": []}]})", false},
      {"game object unknown key", R"({"games": [{"name": "G", "serials": [], "x": 1}]})", true, "software", 1,
       true, 1, "G", 0},
      {"game array form", R"({"games": [["Name", ["SLUS-09427"]]]})", true, "software", 1, true, 1, "Name", 1},
      {"game array too short", R"({"games": [["Name"]]})", false},
      {"game array fourth element", R"({"games": [["Name", [], {}, 1]]})", false},
      {"serial not a string", R"({"games": [["Name", [1]]]})", false},
      {"discs repeated language", R"({"games": [{"name": "G", "serials": [], "discs": {"ja": "a", "ja": "b"}}]})",
       true, "software", 1, true, 1, "G", 0, {{"ja", "b"}}},
      {"disc not a string", R"({"games": [{"name": "G", "serials": [], "discs": {"ja": 1}}]})", false},
      {"second game kept", R"({"games": [["A", []], ["B", ["S"], {"en": "b.cue"}]]})", true, "software", 1, true, 2,
       "A", 0},
      {"empty games list", R"({"renderer": "gpu", "games": []})", false},
      {"games not an array", R"({"games": {}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseLauncherConfig(c.text);
    // An ASSERT inside this loop ends the whole test at the first row that disagrees, so later
    // rows go unchecked until it passes.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parsed->renderer, c.renderer);
    EXPECT_EQ(parsed->resolution, c.resolution);
    EXPECT_EQ(parsed->check_updates, c.checkUpdates);
    // Indexing games[0] is only valid because an empty games list is rejected, so every accepted
    // row has at least one game.
    ASSERT_EQ(parsed->games.size(), c.games);
    EXPECT_EQ(parsed->games[0].name, c.firstGameName);
    EXPECT_EQ(parsed->games[0].serials.size(), c.firstSerials);
    EXPECT_EQ(parsed->games[0].discs, c.firstDiscs);
  }
}

TEST(LauncherConfigTest, BrokenOrMissingFileGivesDefaults) {
  ScopedDataHome home;
  auto c = readLauncherConfig();
  EXPECT_EQ(c.renderer, "software");
  ASSERT_EQ(c.games.size(), 1u);
  EXPECT_EQ(c.games[0].serials,
            (std::vector<std::string>{"SLPS-09562", "SLPS-09563", "SLUS-09427", "SLUS-09431"}));
  EXPECT_TRUE(c.games[0].discs.empty());

  // An empty games list rejects the file, so the renderer "gpu" beside it is dropped and
  // "software" comes back.
  writeFile(home.data() / "launcher.json", R"({"renderer": "gpu", "games": []})");
  c = readLauncherConfig();
  EXPECT_EQ(c.renderer, "software");
  ASSERT_EQ(c.games.size(), 1u);

  // A stray byte that is not valid UTF-8, even inside a string under an unknown key, makes the
  // file fall back to the defaults.
  writeFile(home.data() / "launcher.json", std::string(R"({"renderer": "gpu", "x": ")") + "\xFF" + "\"}");
  EXPECT_EQ(readLauncherConfig().renderer, "software");

  writeFile(home.data() / "launcher.json", R"({"renderer": "gpu"})");
  EXPECT_EQ(readLauncherConfig().renderer, "gpu");
}

TEST(LauncherConfigTest, WrittenText) {
  // The expected text uses two-space indentation, writes an empty disc map as {} and has no
  // trailing newline.
  EXPECT_EQ(launcherConfigText(LauncherConfig::defaults()),
            "{\n"
            "  \"game_exe\": \"\",\n"
            "  \"renderer\": \"software\",\n"
            "  \"resolution\": 1,\n"
            "  \"check_updates\": true,\n"
            "  \"games\": [\n"
            "    {\n"
            "      \"name\": \"Kalidor 2: Ashen Verdict\",\n"
            "      \"serials\": [\n"
            "        \"SLPS-09562\",\n"
            "        \"SLPS-09563\",\n"
            "        \"SLUS-09427\",\n"
            "        \"SLUS-09431\"\n"
            "      ],\n"
            "      \"discs\": {}\n"
            "    }\n"
            "  ]\n"
            "}");

  LauncherConfig c = LauncherConfig::defaults();
  c.game_exe = "C:\\a \"b\"\t\x01\x7f\xC3\xA9";
  c.games[0].discs = {{"ja", "j.cue"}, {"en", "e.cue"}};
  c.games[0].serials.clear();
  const std::string text = launcherConfigText(c);
  EXPECT_NE(text.find(R"("game_exe": "C:\\a \"b\"\t\u0001)" "\x7f\xC3\xA9\""), std::string::npos) << text;
  // Discs come out in key order, so "en" precedes "ja" even though "ja" was listed first.
  EXPECT_LT(text.find("\"en\""), text.find("\"ja\""));
  // An empty serial list is written inline as [] rather than spread over lines.
  EXPECT_NE(text.find("\"serials\": [],"), std::string::npos);
  // What is written reads back the same.
  const auto back = parseLauncherConfig(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->game_exe, c.game_exe);
  EXPECT_EQ(back->games[0].discs, c.games[0].discs);
}

}  // namespace
}  // namespace launcher
