/*
 * Finds which characters of given UTF-8 texts the embedded font lacks, checks whether bytes begin
 * like a font file, and turns a character list into Dear ImGui glyph ranges. uncoveredCharacters
 * feeds glyphRangesFor.
 */
#include "launcher/fallback_font.h"

#include <imgui_internal.h>

#include <algorithm>
#include <iterator>

namespace launcher {

// Inclusive first and last code point pairs ending in 0; embedded() steps two at a time, so the
// pairs must stay whole.
const ImWchar kEmbeddedGlyphRanges[] = {0x0020, 0x007E, 0x00A0, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201A,
                                        0x201C, 0x201D, 0x2022, 0x2022, 0x2026, 0x2026, 0};

namespace {

constexpr unsigned kReplacementCharacter = 0xFFFD;

bool embedded(unsigned c) {
  for (const ImWchar* r = kEmbeddedGlyphRanges; r[0] != 0; r += 2) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

bool control(unsigned c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

std::vector<ImWchar> uncoveredCharacters(const std::vector<std::string_view>& texts) {
  std::vector<ImWchar> out;
  for (const std::string_view text : texts) {
    const char* s = text.data();
    const char* end = s + text.size();
    while (s < end) {
      unsigned c = 0;
      const int n = ImTextCharFromUtf8(&c, s, end);
      // A step of zero bytes ends this text, so the loop cannot stall.
      if (n <= 0) break;
      s += n;
      // Code points beyond ImWchar become U+FFFD before the cast.
      if (c > IM_UNICODE_CODEPOINT_MAX) c = kReplacementCharacter;
      if (control(c) || embedded(c)) continue;
      out.push_back(static_cast<ImWchar>(c));
    }
  }
  // Sorting before unique leaves each character once, e.g. "ŁŁ" gives one 0x141.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool loadableFontData(std::string_view bytes) {
  // A text shorter than four bytes gives a shorter tag that matches none.
  static constexpr std::string_view kTags[] = {{"\0\1\0\0", 4}, "true", "OTTO", "ttcf"};
  const std::string_view tag = bytes.substr(0, 4);
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

ImVector<ImWchar> glyphRangesFor(const std::vector<ImWchar>& chars) {
  ImFontGlyphRangesBuilder builder;
  for (const ImWchar c : chars) builder.AddChar(c);
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);
  return ranges;
}

}  // namespace launcher
