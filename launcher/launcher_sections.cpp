// The settings sections inside the window's scrolling area: GAME, VIDEO,
// AUDIO and GAMEPLAY, each a heading and a grid of label and control.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>

#include "launcher/launcher_app.h"
#include "launcher/launcher_look.h"
#include "launcher/platform.h"
#include "launcher/widgets.h"

namespace launcher {
namespace {

// Pairs the value stored in the settings with the label shown for it.
struct Option {
  const char* value;
  const char* label;
};
constexpr Option kLanguageOptions[] = {{"ja", "Japanese"}, {"en", "English"}};
constexpr Option kTextSpeedOptions[] = {{"normal", "Normal"}, {"fast", "Fast"}, {"instant", "Instant"}};
constexpr Option kRendererOptions[] = {{"software", "Software"}, {"gpu", "GPU"}};
constexpr Option kWidescreenOptions[] = {{"off", "Off (4:3)"}, {"16:9", "16:9"}, {"21:9", "21:9"}};
constexpr Option kWindowModeOptions[] = {{"windowed", "Windowed"}, {"fullscreen", "Fullscreen"},
                                         {"borderless", "Borderless"}};

// rowLabel places every control at this x plus the item spacing, so the controls of all sections
// line up in one column.
constexpr float kLabelColumn = 130.0f;
constexpr float kComboWidth = 170.0f;
constexpr float kPathFieldWidth = 250.0f;
constexpr float kSliderWidth = 150.0f;
constexpr float kHeadingSpace = 8.0f;
constexpr float kHeadingLetterSpacing = 3.5f;
constexpr std::uint32_t kFrameRates[] = {30, 60, 90, 120};
// These match kMaxGpuScale and kMaxSoftwareScale in launcher_app.cpp, which cap the value again
// when the arguments are built.
constexpr std::uint32_t kMaxGpuResolution = 9;
constexpr std::uint32_t kMaxSoftwareResolution = 4;

void sectionHeading(const LauncherFonts& fonts, const char* title) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kHeadingSpace);
  spacedText(fonts.heading, title, kHeadingLetterSpacing, kAccentColour);
}

// Starts a grid row: the label in the left column, the control after it.
void rowLabel(const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  // With the look's item spacing of 10 the control starts at x = 130 + 10 = 140.
  ImGui::SameLine(kLabelColumn + ImGui::GetStyle().ItemSpacing.x);
}

template <std::size_t N>
bool optionCombo(const char* id, std::string& field, const Option (&options)[N]) {
  const char* preview = field.c_str();
  for (const auto& o : options) {
    if (field == o.value) {
      preview = o.label;
      break;
    }
  }
  bool changed = false;
  ImGui::SetNextItemWidth(kComboWidth);
  const bool open = ImGui::BeginCombo(id, preview);
  accentBorderOnHover();
  if (open) {
    for (const auto& o : options) {
      const bool selected = field == o.value;
      if (ImGui::Selectable(o.label, selected) && !selected) {
        field = o.value;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

// Stores `value` in `field` when this entry is clicked; it returns true only when the stored value
// changes.
bool comboItem(std::uint32_t& field, std::uint32_t value, const std::string& label, ImVec2 size = ImVec2(0, 0)) {
  const bool selected = field == value;
  if (ImGui::Selectable(label.c_str(), selected, 0, size) && !selected) {
    field = value;
    return true;
  }
  return false;
}

// 0 gives "Auto", 3 gives "3x".
std::string resolutionLabel(std::uint32_t n) { return n == 0 ? std::string("Auto") : std::to_string(n) + "x"; }

enum class Browse { Cue, Exe, Folder };

// A text field and a Browse button side by side; true when the text was
// edited or a dialog returned a path.
bool browseRow(const char* id, std::string& text, Browse kind) {
  bool picked = false;
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(kPathFieldWidth);
  picked |= ImGui::InputText("##path", &text);
  accentBorderOnHover();
  ImGui::SameLine();
  const bool clicked = ImGui::Button("Browse");
  accentBorderOnHover();
  if (clicked) {
    std::optional<std::filesystem::path> path;
    switch (kind) {
      case Browse::Cue: path = platform::pickFile("Disc image", "cue"); break;
      case Browse::Exe: path = platform::pickFile("", ""); break;
      case Browse::Folder: path = platform::pickFolder(); break;
    }
    if (path) {
      text = platform::pathText(*path);
      picked = true;
    }
  }
  ImGui::PopID();
  return picked;
}

bool checkbox(const char* label, bool& value) {
  const bool changed = ImGui::Checkbox(label, &value);
  accentBorderOnHover();
  return changed;
}

void drawGameSection(LauncherApp& app, bool& changed) {
  rowLabel("Language");
  changed |= optionCombo("##lang", app.settings.language, kLanguageOptions);

  Game& game = app.config.games.front();
  const struct {
    const char* key;
    const char* label;
  } discRows[] = {{"ja", "Japanese disc"}, {"en", "English disc"}};
  for (const auto& row : discRows) {
    rowLabel(row.label);
    const auto it = game.discs.find(row.key);
    // Edits a copy, so a row that is only shown adds no key to discs; the key is stored once the
    // row is edited or browsed.
    std::string path = it == game.discs.end() ? std::string() : it->second;
    if (browseRow(row.key, path, Browse::Cue)) {
      game.discs[row.key] = path;
      changed = true;
    }
  }

  rowLabel("Game executable");
  changed |= browseRow("exe", app.config.game_exe, Browse::Exe);
}

void drawVideoSection(LauncherApp& app, bool& changed) {
  LauncherConfig& c = app.config;
  rowLabel("Renderer");
  // Switching to software brings the resolution into 1..4: Auto (0) becomes 1 and 7 becomes 4.
  // Switching to gpu keeps the value.
  if (optionCombo("##rend", c.renderer, kRendererOptions)) {
    if (c.renderer != "gpu") {
      if (c.resolution == 0) c.resolution = 1;
      if (c.resolution > kMaxSoftwareResolution) c.resolution = kMaxSoftwareResolution;
    }
    changed = true;
  }

  rowLabel("Internal resolution");
  ImGui::SetNextItemWidth(kComboWidth);
  const std::string preview = resolutionLabel(c.resolution);
  const bool open = ImGui::BeginCombo("##res", preview.c_str());
  accentBorderOnHover();
  if (open) {
    const bool gpu = c.renderer == "gpu";
    // The gpu renderer lists Auto and 1x to 9x, while software lists 1x to 4x.
    for (std::uint32_t n = gpu ? 0 : 1; n <= (gpu ? kMaxGpuResolution : kMaxSoftwareResolution); ++n) {
      changed |= comboItem(c.resolution, n, resolutionLabel(n));
    }
    ImGui::EndCombo();
  }

  rowLabel("Frame rate");
  for (std::size_t i = 0; i < std::size(kFrameRates); ++i) {
    if (i > 0) ImGui::SameLine();
    const std::string label = std::to_string(kFrameRates[i]);
    // Each rate is a selectable sized to its own text, so the four sit on one line like plain
    // text.
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    ImGui::AlignTextToFramePadding();
    changed |= comboItem(app.settings.fps_target, kFrameRates[i], label + "##fps", size);
    accentBorderOnHover();
  }

  rowLabel("Widescreen");
  changed |= optionCombo("##ws", app.settings.widescreen, kWidescreenOptions);
  rowLabel("Window mode");
  changed |= optionCombo("##wm", app.settings.window_mode, kWindowModeOptions);
}

void drawVolumeRow(LauncherApp& app, bool& changed) {
  // The slider edits a float copy; a move is rounded to a whole percent (42.6 becomes 43) and held
  // within 0..100 before it is stored, and the empty format leaves the number to the text after
  // it.
  float volume = static_cast<float>(app.settings.master_volume);
  ImGui::SetNextItemWidth(kSliderWidth);
  const bool moved = ImGui::SliderFloat("##volume", &volume, 0.0f, 100.0f, "", ImGuiSliderFlags_AlwaysClamp);
  accentBorderOnHover();
  if (moved) {
    const float whole = std::round(volume);
    app.settings.master_volume = whole <= 0.0f ? 0u : static_cast<std::uint32_t>(std::min(whole, 100.0f));
    changed = true;
  }
  ImGui::SameLine();
  ImGui::Text("%u", static_cast<unsigned>(app.settings.master_volume));
  ImGui::SameLine();
  changed |= checkbox("Mute", app.settings.mute);
}

void drawGameplaySection(LauncherApp& app, bool& changed) {
  rowLabel("Text speed");
  changed |= optionCombo("##ts", app.settings.text_speed, kTextSpeedOptions);
  rowLabel("Save folder");
  changed |= browseRow("save", app.settings.save_dir, Browse::Folder);
  // An empty label keeps the checkbox in the control column.
  rowLabel("");
  changed |= checkbox("Pause when unfocused", app.settings.pause_on_focus_loss);
  rowLabel("");
  changed |= checkbox("Check for updates on start", app.config.check_updates);
}

}  // namespace

// `changed` is only ever set, never cleared, so it reports whether any control in the four
// sections changed.
void drawSections(LauncherApp& app, bool& changed) {
  sectionHeading(app.fonts, "GAME");
  drawGameSection(app, changed);

  sectionHeading(app.fonts, "VIDEO");
  drawVideoSection(app, changed);
  // The note shows only while 30 or 90 is selected.
  if (app.settings.fps_target == 30 || app.settings.fps_target == 90) {
    ImGui::PushFont(app.fonts.small);
    ImGui::TextColored(ImVec4(160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 1.0f), "30 and 90 FPS currently run at 60.");
    ImGui::PopFont();
  }

  sectionHeading(app.fonts, "AUDIO");
  rowLabel("Volume");
  drawVolumeRow(app, changed);

  sectionHeading(app.fonts, "GAMEPLAY");
  drawGameplaySection(app, changed);
}

}  // namespace launcher
