#include "launcher/launcher_look.h"

#include <GL/gl.h>
#include <imgui.h>

#include <cstdint>

#include "launcher/fallback_font.h"
#include "launcher/logo.h"
#include "launcher/platform.h"
#include "launcher/utf8_text.h"

extern const unsigned char launcher_font_barlow[];
extern const std::size_t launcher_font_barlow_size;
extern const unsigned char launcher_font_barlow_cond[];
extern const std::size_t launcher_font_barlow_cond_size;

namespace launcher {
namespace {

// Font files larger than this are not loaded (the largest CJK collections
// are about 20 MB).
constexpr std::uintmax_t kMaxFallbackFontBytes = 64u << 20;

constexpr float kTitleSize = 30.0f;
constexpr float kPlaySize = 24.0f;
constexpr float kBannerSize = 17.0f;
constexpr float kHeadingSize = 15.0f;

ImVec4 colour(Rgb8 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

// Adds font bytes that stay with the caller, without the copy the atlas
// makes of bytes it does not own: it is told it owns them while adding and
// told otherwise right after, so it never frees them. The bytes must live
// as long as the atlas uses them.
ImFont* addFontInPlace(const void* bytes, std::size_t size, float pixels, ImFontConfig cfg, const ImWchar* ranges) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<void*>(bytes), static_cast<int>(size), pixels, &cfg, ranges);
  atlas->ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

// Registers embedded font bytes at one size; the bytes are used in place.
ImFont* addEmbeddedFont(const unsigned char* bytes, std::size_t size, float pixels) {
  return addFontInPlace(bytes, size, pixels, ImFontConfig(), kEmbeddedGlyphRanges);
}

// Merges the system font's glyphs for the characters the embedded fonts
// lack into the font added last.
void mergeFallback(const FallbackFont& fallback, float pixels) {
  if (fallback.ranges.empty()) return;
  ImFontConfig cfg;
  cfg.MergeMode = true;
  cfg.FontNo = fallback.index;
  addFontInPlace(fallback.bytes.data(), fallback.bytes.size(), pixels, cfg, fallback.ranges.Data);
}

// Builds the atlas; the body and small sizes (the proportional family) get
// the system font's glyphs behind their own when one is set.
bool installFonts(LauncherFonts& fonts) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  fonts.body = addEmbeddedFont(launcher_font_barlow, launcher_font_barlow_size, kBodySize);
  // The toolkit's own font stays behind Barlow for anything it lacks.
  ImFontConfig fallback;
  fallback.MergeMode = true;
  io.Fonts->AddFontDefault(&fallback);
  mergeFallback(fonts.fallback, kBodySize);
  fonts.small = addEmbeddedFont(launcher_font_barlow, launcher_font_barlow_size, kSmallSize);
  mergeFallback(fonts.fallback, kSmallSize);
  fonts.title = addEmbeddedFont(launcher_font_barlow_cond, launcher_font_barlow_cond_size, kTitleSize);
  fonts.play = addEmbeddedFont(launcher_font_barlow_cond, launcher_font_barlow_cond_size, kPlaySize);
  fonts.banner = addEmbeddedFont(launcher_font_barlow_cond, launcher_font_barlow_cond_size, kBannerSize);
  fonts.heading = addEmbeddedFont(launcher_font_barlow_cond, launcher_font_barlow_cond_size, kHeadingSize);
  io.FontDefault = fonts.body;
  return io.Fonts->Build();
}

// Makes `fallback` hold the system font for `chars`; false when the system
// has none that can be read.
bool loadFallback(FallbackFont& fallback, const std::vector<ImWchar>& chars) {
  const auto font = platform::systemFontFor(std::vector<char32_t>(chars.begin(), chars.end()));
  if (!font) return false;
  if (fallback.bytes.empty() || font->file != fallback.file || font->index != fallback.index) {
    auto bytes = readFileBytes(font->file, kMaxFallbackFontBytes);
    if (!bytes || !loadableFontData(*bytes)) return false;
    fallback.bytes = std::move(*bytes);
    fallback.file = font->file;
    fallback.index = font->index;
  }
  fallback.ranges = glyphRangesFor(chars);
  return true;
}

void installStyle() {
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = colour(kTextColour);
  c[ImGuiCol_WindowBg] = colour(kPanelColour);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = colour(kPopupColour);
  c[ImGuiCol_TableRowBgAlt] = colour(kFaintColour);
  c[ImGuiCol_FrameBg] = colour(kPopupColour);
  c[ImGuiCol_FrameBgHovered] = colour(kFaintColour);
  c[ImGuiCol_FrameBgActive] = colour(kPressedColour);
  c[ImGuiCol_ScrollbarBg] = colour(kPopupColour);
  c[ImGuiCol_Button] = colour(kFaintColour);
  c[ImGuiCol_ButtonHovered] = colour(kFaintColour);
  c[ImGuiCol_ButtonActive] = colour(kPressedColour);
  c[ImGuiCol_Header] = colour(kSelectionColour);
  c[ImGuiCol_HeaderHovered] = colour(kFaintColour);
  c[ImGuiCol_HeaderActive] = colour(kPressedColour);
  c[ImGuiCol_TextSelectedBg] = colour(kSelectionColour);
  c[ImGuiCol_CheckMark] = colour(kTextColour);
  c[ImGuiCol_SliderGrab] = colour(kSelectionColour);
  c[ImGuiCol_SliderGrabActive] = colour(kAccentColour);
  c[ImGuiCol_Border] = colour(kRestBorderColour);
  c[ImGuiCol_Separator] = colour(kQuietBorderColour);
  c[ImGuiCol_NavHighlight] = colour(kAccentColour);
  style.WindowRounding = 0.0f;
  style.ChildRounding = 0.0f;
  style.PopupRounding = 0.0f;
  style.FrameRounding = 0.0f;
  style.GrabRounding = 0.0f;
  style.ScrollbarRounding = 0.0f;
  style.TabRounding = 0.0f;
  style.FrameBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.WindowBorderSize = 0.0f;
  style.ItemSpacing = ImVec2(10.0f, 9.0f);
  style.FramePadding = ImVec2(12.0f, 5.0f);
}

}  // namespace

void installLook(LauncherApp& app) {
  installFonts(app.fonts);
  installStyle();
}

bool refreshFonts(LauncherApp& app) {
  FallbackFont& fallback = app.fonts.fallback;
  const std::vector<ImWchar> chars = uncoveredCharacters(shownTexts(app));
  if (chars == fallback.chars) return false;
  fallback.chars = chars;
  const bool merged = !fallback.ranges.empty();
  if (chars.empty() || !loadFallback(fallback, chars)) {
    // Back to the embedded fonts alone; the file goes too.
    fallback.ranges.clear();
    fallback.bytes = std::string();
    fallback.file.clear();
    if (!merged) return false;
  }
  if (installFonts(app.fonts)) return true;
  // A system font the toolkit cannot read: the embedded fonts alone.
  fallback.ranges.clear();
  fallback.bytes = std::string();
  fallback.file.clear();
  installFonts(app.fonts);
  return true;
}

void* uploadLogoTexture() {
  const auto logo = decodeLogo();
  if (!logo) return nullptr;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // GL_CLAMP_TO_EDGE
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, logo->width, logo->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               logo->rgba.data());
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(tex));
}

void releaseLogoTexture(void* texture) {
  if (!texture) return;
  const auto tex = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
  glDeleteTextures(1, &tex);
}

}  // namespace launcher
