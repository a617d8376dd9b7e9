// One frame of the launcher window: header, update banner, the settings in
// a scrolling area, the status message and the Play button.
#include <imgui.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "launcher/launcher_app.h"
#include "launcher/launcher_look.h"
#include "launcher/update/release_check.h"
#include "launcher/widgets.h"

namespace launcher {

// Draws the settings into the scrolling child; drawMainPanel passes frame.changed by reference.
void drawSections(LauncherApp& app, bool& changed);

namespace {

constexpr float kLogoSize = 52.0f;
constexpr float kTitleLetterSpacing = 4.0f;
constexpr float kBannerLetterSpacing = 1.0f;
// Of these 74 points, 58 go to kPlayHeight plus the two status spaces; the other 16 hold the
// status text and item spacing.
constexpr float kScrollReserve = 74.0f;  // below the scrolling area: status and Play
constexpr float kPlayHeight = 46.0f;
constexpr float kSpaceBeforeStatus = 8.0f;
constexpr float kSpaceAfterStatus = 4.0f;
// The panel's own margin plus the inner frame's margin.
const ImVec2 kPanelPadding(8.0f + 20.0f, 8.0f + 14.0f);
const ImVec2 kBannerPadding(12.0f, 8.0f);

// What one frame collects from the drawing code.
struct Frame {
  std::string gameName;
  bool changed = false;
  bool play = false;
  std::optional<ReleaseInfo> updateChoice;
};

void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// Pops run in reverse order of the pushes; a wrap position of 0 wraps at the window's right edge.
void colouredText(ImFont* font, Rgb8 colour, const std::string& text, bool wrap) {
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, packed(colour));
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void drawHeader(LauncherApp& app, const Frame& frame) {
  const std::string subtitle = frame.gameName + "  \xC2\xB7  launcher v" + std::string(launcherVersion);
  // With a 28-point title and a 16-point body the group is 44 high, so beside the 52-point logo it
  // starts (52 - 44) / 2 = 4 points lower and sits centred.
  const float groupHeight = app.fonts.title->FontSize + app.fonts.body->FontSize;
  const float top = ImGui::GetCursorPosY();
  float groupTop = top;
  if (app.logoTexture) {
    ImGui::Image(app.logoTexture, ImVec2(kLogoSize, kLogoSize));
    ImGui::SameLine();
    groupTop = top + std::max(0.0f, (kLogoSize - groupHeight) * 0.5f);
  }
  ImGui::SetCursorPosY(groupTop);
  ImGui::BeginGroup();
  // Vertical item spacing is zeroed so the subtitle sits directly under the title.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  spacedText(app.fonts.title, "Zevrik", kTitleLetterSpacing, kTextColour);
  colouredText(app.fonts.body, kSubtitleColour, subtitle, false);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  if (app.logoTexture) {
    // When the text group is shorter than the logo, the cursor is moved below the logo so the
    // separator does not cut through it.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + kLogoSize + ImGui::GetStyle().ItemSpacing.y));
  }
}

void drawUpdateBanner(LauncherApp& app, Frame& frame) {
  const ReleaseInfo& release = app.updateState.release;
  const std::string label = "Update available   v" + std::string(launcherVersion) + "  to  " + release.tag;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The contents go to channel 1 and the background to channel 0, so the rectangle, whose height
  // is known only after the contents are laid out, is still drawn behind them when the channels
  // merge.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + kBannerPadding.x, start.y + kBannerPadding.y));
  ImGui::BeginGroup();
  const ImVec2 buttonSize(spacedTextSize(app.fonts.heading, "UPDATE", 2.0f).x + 2 * ImGui::GetStyle().FramePadding.x,
                          app.fonts.heading->FontSize + 2 * ImGui::GetStyle().FramePadding.y);
  // The row is as tall as the taller of the button and the label, and each is centred vertically
  // within it.
  const float rowHeight = std::max(buttonSize.y, app.fonts.banner->FontSize);
  const float rowTop = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(start.x + kBannerPadding.x, rowTop + (rowHeight - app.fonts.banner->FontSize) * 0.5f));
  spacedText(app.fonts.banner, label, kBannerLetterSpacing, kTextColour);
  ImGui::SameLine();
  // The button sits at the banner's right end.
  ImGui::SetCursorScreenPos(
      ImVec2(start.x + width - kBannerPadding.x - buttonSize.x, rowTop + (rowHeight - buttonSize.y) * 0.5f));
  if (bigButton("update", "Update", app.fonts.heading, buttonSize,
                {kSelectionColour, kSelectionColour, kSelectionColour})) {
    frame.updateChoice = release;
  }
  ImGui::EndGroup();
  // The group's bottom plus padding gives the banner's lower edge.
  const float bottom = ImGui::GetItemRectMax().y + kBannerPadding.y;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, ImVec2(start.x + width, bottom), packed(kFaintColour));
  dl->AddRect(start, ImVec2(start.x + width, bottom), packed(kPressedColour));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  // The zero-height Dummy records the banner's full width and bottom in the layout, so later items
  // start below it.
  ImGui::Dummy(ImVec2(width, 0.0f));
}

void drawBannerLine(LauncherApp& app, Frame& frame) {
  // Idle draws nothing; only a failure message wraps, since only it contains variable text.
  switch (app.updateState.kind) {
    case UpdateState::Kind::Idle: break;
    case UpdateState::Kind::Available: drawUpdateBanner(app, frame); break;
    case UpdateState::Kind::Downloading:
      colouredText(app.fonts.body, kSubtitleColour, "Downloading the update...", false);
      break;
    case UpdateState::Kind::Failed:
      colouredText(app.fonts.small, kAccentColour, "Update failed: " + app.updateState.error, true);
      break;
  }
}

void drawPlayButton(LauncherApp& app, Frame& frame) {
  const ImVec2 size(ImGui::GetContentRegionAvail().x, kPlayHeight);
  if (bigButton("play", "Play", app.fonts.play, size, {kSelectionColour, kPlayHoverColour, kSelectionColour})) {
    frame.play = true;
  }
}

void drawMainPanel(LauncherApp& app, Frame& frame) {
  drawHeader(app, frame);
  ImGui::Separator();
  drawBannerLine(app, frame);

  const float room = ImGui::GetContentRegionAvail().y - kScrollReserve;
  // The child's height is last frame's measured content height when known, capped by the room
  // left: with room 500 and content 320 it is 320, so the status and Play follow the settings
  // directly. It is never below 1, since ImGui treats a zero height as filling the rest of the
  // window.
  const float height = app.sectionsHeight > 0.0f ? std::min(room, app.sectionsHeight) : room;
  ImGui::BeginChild("sections", ImVec2(0.0f, std::max(height, 1.0f)), false);
  drawSections(app, frame.changed);
  // One point more than the content, so the last row's frame is not clipped.
  app.sectionsHeight = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 1.0f;
  ImGui::EndChild();

  space(kSpaceBeforeStatus);
  if (app.status) colouredText(app.fonts.small, kAccentColour, *app.status, true);
  space(kSpaceAfterStatus);
  drawPlayButton(app, frame);
}

}  // namespace

// Collects the strings the window can show from the config, settings, status and update error; a
// disc row's text is added only when that language has a disc.
std::vector<std::string_view> shownTexts(const LauncherApp& app) {
  // Requires at least one game in the config; the first one is the game shown.
  const Game& game = app.config.games.front();
  std::vector<std::string_view> texts = {game.name,
                                         app.config.game_exe,
                                         app.config.renderer,
                                         app.settings.language,
                                         app.settings.widescreen,
                                         app.settings.window_mode,
                                         app.settings.text_speed,
                                         app.settings.save_dir};
  for (const char* language : {"ja", "en"}) {  // the two disc rows
    if (const auto it = game.discs.find(language); it != game.discs.end()) texts.push_back(it->second);
  }
  if (app.status) texts.push_back(*app.status);
  if (app.updateState.kind == UpdateState::Kind::Failed) texts.push_back(app.updateState.error);
  return texts;
}

void LauncherApp::update() {
  // Update messages are taken first, so this frame draws the current update state.
  takeUpdateMessages();
  Frame frame;
  frame.gameName = config.games.front().name;

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // WindowPadding is read by Begin, so it is popped right after and does not reach the windows
  // drawn inside.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kPanelPadding);
  ImGui::Begin("##panel", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  drawMainPanel(*this, frame);
  ImGui::End();

  // Actions run after ImGui::End, outside the drawing code; settings are saved before play() is
  // called within the same frame.
  if (frame.updateChoice) startDownload(*frame.updateChoice);
  dirty = dirty || frame.changed;
  if (dirty) saveSettings();
  if (frame.play) play();
}

}  // namespace launcher
