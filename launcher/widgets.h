// Small drawing helpers of the launcher window on top of Dear ImGui.
#pragma once

#include <imgui.h>

#include <string>

#include "launcher/launcher_look.h"

namespace launcher {

ImU32 packed(Rgb8 c);

// Outlines the last item in the accent colour while it is hovered or held,
// as the look asks of every interactive widget.
void accentBorderOnHover();

// A label drawn glyph by glyph with extra spacing between letters.
void spacedText(ImFont* font, const std::string& text, float spacing, Rgb8 colour);
ImVec2 spacedTextSize(ImFont* font, const std::string& text, float spacing);

// The caption of a big button: upper-cased, Barlow Condensed, 2 points of
// letter spacing, white, on a fill of its own. Gives true when clicked.
struct BigButtonColours {
  Rgb8 fill;
  Rgb8 hoverFill;
  Rgb8 border;
};
bool bigButton(const char* id, const std::string& caption, ImFont* font, ImVec2 minSize,
               const BigButtonColours& colours);

}  // namespace launcher
