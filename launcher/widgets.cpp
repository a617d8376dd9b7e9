/*
 * Draws the launcher's custom widgets with Dear ImGui. Text is decoded glyph by glyph so that
 * extra spacing can go between letters. spacedTextSize measures that text and drawSpaced draws it,
 * and the two walk the glyphs the same way, so the measured width matches the drawn one.
 * spacedText and bigButton each reserve layout space for an item first and then draw over that
 * space with the window's draw list.
 */
#include "launcher/widgets.h"

#include <algorithm>
#include <cctype>
#include <imgui_internal.h>

namespace launcher {
namespace {

constexpr float kBigCaptionSpacing = 2.0f;

// Calls `fn(glyph text begin, end, advance)` for every character.
template <typename Fn>
void forEachGlyph(ImFont* font, const std::string& text, Fn&& fn) {
  const char* s = text.c_str();
  const char* end = s + text.size();
  while (s < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, s, end);
    // Decoding stops at the first byte it cannot use, and the rest of the text is neither measured
    // nor drawn.
    if (n <= 0) break;
    fn(s, s + n, font->GetCharAdvance(static_cast<ImWchar>(c)));
    s += n;
  }
}

}  // namespace

ImU32 packed(Rgb8 c) { return IM_COL32(c.r, c.g, c.b, 255); }

void accentBorderOnHover() {
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), packed(kAccentColour));
  }
}

ImVec2 spacedTextSize(ImFont* font, const std::string& text, float spacing) {
  float width = 0.0f;
  int glyphs = 0;
  forEachGlyph(font, text, [&](const char*, const char*, float advance) {
    width += advance;
    ++glyphs;
  });
  // Spacing goes only between glyphs: three glyphs of advance 10 with spacing 2 give 30 + 4 = 34.
  if (glyphs > 1) width += spacing * static_cast<float>(glyphs - 1);
  return ImVec2(width, font->FontSize);
}

namespace {

void drawSpaced(ImDrawList* dl, ImFont* font, ImVec2 pos, const std::string& text, float spacing, ImU32 col) {
  forEachGlyph(font, text, [&](const char* b, const char* e, float advance) {
    dl->AddText(font, font->FontSize, pos, col, b, e);
    pos.x += advance + spacing;
  });
}

}  // namespace

void spacedText(ImFont* font, const std::string& text, float spacing, Rgb8 colour) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size = spacedTextSize(font, text, spacing);
  // Dummy moves the cursor past the label, so the drawing uses the position saved before it.
  ImGui::Dummy(size);
  drawSpaced(ImGui::GetWindowDrawList(), font, pos, text, spacing, packed(colour));
}

bool bigButton(const char* id, const std::string& caption, ImFont* font, ImVec2 minSize,
               const BigButtonColours& colours) {
  std::string upper = caption;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  const ImVec2 text = spacedTextSize(font, upper, kBigCaptionSpacing);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // The button is never smaller than minSize: text 100 wide with padding 8 needs 116, so a minimum
  // width of 120 wins.
  const ImVec2 size(std::max(minSize.x, text.x + 2 * pad.x), std::max(minSize.y, text.y + 2 * pad.y));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool held = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  Rgb8 fill = colours.fill;
  Rgb8 border = colours.border;
  // Holding the button takes priority over hovering it.
  if (held) {
    fill = kPressedColour;
    border = kAccentColour;
  } else if (hovered) {
    fill = colours.hoverFill;
    border = kAccentColour;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(pos.x + size.x, pos.y + size.y);
  dl->AddRectFilled(pos, end, packed(fill));
  dl->AddRect(pos, end, packed(border));
  // The caption is centred: with size 120 and text 100, it starts 10 to the right of pos.
  drawSpaced(dl, font, ImVec2(pos.x + (size.x - text.x) * 0.5f, pos.y + (size.y - text.y) * 0.5f), upper,
             kBigCaptionSpacing, packed(kWhite));
  return clicked;
}

}  // namespace launcher
