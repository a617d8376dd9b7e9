// The window's look: embedded fonts, colours, spacing and the logo texture.
#pragma once

#include <string_view>
#include <vector>

#include "launcher/launcher_app.h"

namespace launcher {

// Colours of the look, 8-bit sRGB.
struct Rgb8 {
  unsigned char r, g, b;
};
inline constexpr Rgb8 kTextColour{236, 232, 225};
inline constexpr Rgb8 kPanelColour{7, 7, 11};
inline constexpr Rgb8 kPopupColour{14, 14, 21};
inline constexpr Rgb8 kFaintColour{23, 23, 32};
inline constexpr Rgb8 kSelectionColour{215, 23, 42};
inline constexpr Rgb8 kAccentColour{255, 51, 71};  // hovered borders, headings, errors
inline constexpr Rgb8 kRestBorderColour{79, 77, 76};
inline constexpr Rgb8 kQuietBorderColour{31, 30, 37};
inline constexpr Rgb8 kPressedColour{110, 11, 20};
inline constexpr Rgb8 kSubtitleColour{155, 152, 163};
inline constexpr Rgb8 kPlayHoverColour{168, 15, 31};
inline constexpr Rgb8 kWhite{255, 255, 255};

// Text sizes: the toolkit's body and small sizes scaled by 1.06.
inline constexpr float kTextScale = 1.06f;
inline constexpr float kBodySize = 13.0f * kTextScale;
inline constexpr float kSmallSize = 9.0f * kTextScale;

// Installs fonts, colours and spacing into the current GUI context and
// fills app.fonts. Needs no graphics context.
void installLook(LauncherApp& app);

// The texts from outside the program (names, paths, settings values,
// messages) that the window shows in the proportional fonts.
std::vector<std::string_view> shownTexts(const LauncherApp& app);

// Between frames: brings the system font's glyphs in the atlas in line with
// the characters of shownTexts that the embedded fonts lack, loading and
// dropping the font as needed. True when the atlas was rebuilt: the
// renderer's font texture must then be made anew.
bool refreshFonts(LauncherApp& app);

// Uploads the decoded logo as a texture of the current OpenGL context;
// none when the logo cannot be decoded.
void* uploadLogoTexture();
void releaseLogoTexture(void* texture);

}  // namespace launcher
