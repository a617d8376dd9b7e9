// Glyphs from a font of the system for characters of the shown texts that
// the embedded font subsets lack (a Japanese folder name in a disc path, for
// one). Nothing of it is loaded while every shown character is covered.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The glyphs both embedded subsets hold, as the toolkit's glyph ranges
// (inclusive pairs, ended by 0).
extern const ImWchar kEmbeddedGlyphRanges[];

// The characters of `texts` that the embedded subsets lack, sorted, each
// once. Control characters are left out (the toolkit draws none); a byte
// that is not UTF-8 and a character beyond the toolkit's range count as
// U+FFFD, which is what the toolkit draws for them.
std::vector<ImWchar> uncoveredCharacters(const std::vector<std::string_view>& texts);

// Glyph ranges that hold exactly `chars` (sorted or not).
ImVector<ImWchar> glyphRangesFor(const std::vector<ImWchar>& chars);

// True when `bytes` start like a font file the toolkit reads: TrueType or
// OpenType outlines, or a collection of them (WOFF and others are not).
bool loadableFontData(std::string_view bytes);

// The system font merged into the atlas, kept between rebuilds.
struct FallbackFont {
  // The characters the atlas was last built for (empty: no font merged).
  std::vector<ImWchar> chars;
  ImVector<ImWchar> ranges;  // the atlas points at them until the next build
  std::filesystem::path file;
  int index = 0;       // member of a font collection
  std::string bytes;   // the file's content, used in place by the atlas
};

}  // namespace launcher
