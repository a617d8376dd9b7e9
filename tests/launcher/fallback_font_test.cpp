// Glyphs of a system font for the characters the embedded fonts lack: which
// characters are asked for, and the atlas built with and without them.
#include <gtest/gtest.h>
#include <imgui.h>

#include "launcher/fallback_font.h"
#include "launcher/launcher_app.h"
#include "launcher/launcher_look.h"
#include "launcher/platform.h"
#include "launcher_test_support.h"

namespace launcher {
namespace {

std::vector<ImWchar> rangesOf(const ImVector<ImWchar>& ranges) { return {ranges.begin(), ranges.end()}; }

TEST(FallbackFontTest, CharactersAndRangesOnlyForWhatTheEmbeddedFontsLack) {
  const struct {
    const char* what;
    std::vector<std::string_view> texts;
    std::vector<ImWchar> chars;
    std::vector<ImWchar> ranges;
  } cases[] = {
      {"Latin only, with the subsets' punctuation and line breaks",
       {"/home/user/Game (Disc 1).cue", "Kalidor 2 \xE2\x80\x94 \xC3\xA9t\xC3\xA9\xE2\x80\xA6", "a\nb\r\tc", ""},
       {},
       {0}},
      {"a Japanese path: each character once, sorted",
       {"/home/\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 (Disc 1).cue"},
       {0x30B2, 0x30B6, 0x30E0, 0x30E6, 0x30FC},
       {0x30B2, 0x30B2, 0x30B6, 0x30B6, 0x30E0, 0x30E0, 0x30E6, 0x30E6, 0x30FC, 0x30FC, 0}},
      {"several texts; neighbours form one range",
       {"\xE3\x81\x82", "x\xE3\x81\x83", "\xE3\x81\x82"},
       {0x3042, 0x3043},
       {0x3042, 0x3043, 0}},
      {"bad bytes and characters beyond the toolkit's range are U+FFFD; C1 controls are left out",
       {"a\xFF", "\xF0\x9F\x98\x80", "\xC2\x85"},
       {0xFFFD},
       {0xFFFD, 0xFFFD, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chars = uncoveredCharacters(c.texts);
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(rangesOf(glyphRangesFor(chars)), c.ranges);
  }
}

TEST(FallbackFontTest, OnlyFontDataTheToolkitReads) {
  const struct {
    std::string_view bytes;
    bool loadable;
  } cases[] = {
      {{"\0\1\0\0\0\x10", 6}, true}, {"OTTO\0\x0B", true}, {"ttcf\0\1\0\0", true}, {"true\0\x10", true},
      {"wOFF\0\1\0\0", false},       {"wOF2", false},          {"OTT", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(loadableFontData(c.bytes), c.loadable) << c.bytes.substr(0, 4);
}

class GuiContext {
 public:
  GuiContext() { ImGui::CreateContext(); }
  ~GuiContext() { ImGui::DestroyContext(); }
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;
};

TEST(FallbackFontTest, AtlasFollowsTheShownTexts) {
  const std::string katakana = "\xE3\x83\xA6";  // U+30E6
  if (!platform::systemFontFor({0x30E6})) GTEST_SKIP() << "no system font with Japanese glyphs";
  ScopedDataHome home;
  GuiContext gui;
  auto app = LauncherApp::load();
  installLook(*app);
  auto hasGlyph = [](ImFont* font) { return font->FindGlyphNoFallback(0x30E6) != nullptr; };

  // Latin-only texts: nothing is looked up, loaded or rebuilt.
  app->config.games[0].discs["ja"] = "/home/user/game.cue";
  EXPECT_FALSE(refreshFonts(*app));
  EXPECT_TRUE(app->fonts.fallback.bytes.empty());
  EXPECT_FALSE(hasGlyph(app->fonts.body));

  // A Japanese disc path: the proportional fonts get the glyph, the
  // condensed family keeps none.
  app->config.games[0].discs["ja"] = "/home/" + katakana + "/game.cue";
  ASSERT_TRUE(refreshFonts(*app));
  EXPECT_FALSE(app->fonts.fallback.bytes.empty());
  EXPECT_TRUE(hasGlyph(app->fonts.body));
  EXPECT_TRUE(hasGlyph(app->fonts.small));
  EXPECT_FALSE(hasGlyph(app->fonts.heading));
  EXPECT_FALSE(hasGlyph(app->fonts.title));
  EXPECT_EQ(app->fonts.body->FindGlyphNoFallback(0x30A2), nullptr);  // not in any shown text
  EXPECT_FALSE(refreshFonts(*app));  // same texts, same atlas

  // The same character in another text, and then none at all: the font goes.
  app->config.games[0].discs["ja"].clear();
  app->settings.save_dir = katakana;
  EXPECT_FALSE(refreshFonts(*app));
  app->settings.save_dir.clear();
  EXPECT_TRUE(refreshFonts(*app));
  EXPECT_TRUE(app->fonts.fallback.bytes.empty());
  EXPECT_FALSE(hasGlyph(app->fonts.body));
}

}  // namespace
}  // namespace launcher
