// The window's look: embedded fonts, colours, spacing and the logo texture.
#pragma once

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

// Uploads the decoded logo as a texture of the current OpenGL context;
// none when the logo cannot be decoded.
void* uploadLogoTexture();
void releaseLogoTexture(void* texture);

}  // namespace launcher
