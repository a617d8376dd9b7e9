#include <gtest/gtest.h>

#include "launcher/data_folder.h"
#include "launcher/launcher_config.h"
#include "launcher/platform.h"
#include "launcher/wrapper.h"
#include "window_test_support.h"

namespace launcher {
namespace {

constexpr Picture::Rgb kText{236, 232, 225};
constexpr Picture::Rgb kPanel{7, 7, 11};
constexpr Picture::Rgb kRing{215, 23, 42};
constexpr Picture::Rgb kAccent{255, 51, 71};
// Where the look puts things, in window pixels (the window sits at the
// screen's origin: there is no window manager).
constexpr int kPanelLeft = 28, kPanelTop = 22, kLogoSize = 52;

#define SKIP_WITHOUT_DISPLAY(display) \
  if (!(display).ok()) GTEST_SKIP() << "Xvfb, xdotool or imagemagick missing"

TEST(LauncherWindowTest, HeaderLogoAndLook) {
  VirtualDisplay display;
  SKIP_WITHOUT_DISPLAY(display);
  ScopedDataHome home;
  LauncherWindow window(display, home);
  ASSERT_TRUE(window.waitShown());
  const Picture& p = *window.last();
  EXPECT_EQ(display.run("xdotool search --name '^Zevrik$' getwindowgeometry").out.find("560x870") != std::string::npos,
            true);

  // The logo: 52 x 52 points at the panel's top-left corner, a red ring
  // around a light letter on a dark disc.
  const int x0 = kPanelLeft, y0 = kPanelTop, x1 = x0 + kLogoSize, y1 = y0 + kLogoSize;
  EXPECT_GT(p.count(x0, y0, x1, y1, kRing, 20), 300);
  EXPECT_GT(p.count(x0, y0, x1, y1, kText, 20), 200);
  EXPECT_TRUE(Picture::near(p.at(x0 + kLogoSize / 2, y0 + kLogoSize / 2), kText, 30));
  EXPECT_EQ(p.count(0, 0, x0 - 2, 100, kRing, 20), 0);
  EXPECT_EQ(p.count(x1 + 2, 0, 560, 100, kRing, 20), 0);  // the title is not red

  // The title in the text colour and the subtitle below it, right of the logo.
  EXPECT_GT(p.count(x1, y0, x1 + 100, y0 + 34, kText, 8), 150);
  EXPECT_GT(p.countIf(x1, y0 + 34, x1 + 250, y1 + 4, Picture::greyish), 100);
  EXPECT_EQ(p.countIf(x1, y0 + 34, x1 + 250, y1 + 4, Picture::reddish), 0);
  // The panel colour around them, and red section headings below.
  EXPECT_TRUE(Picture::near(p.at(10, 300), kPanel, 2));
  EXPECT_GT(p.count(kPanelLeft, 95, kPanelLeft + 60, 125, kAccent, 10), 20);
  // The Play button runs across the panel's width.
  EXPECT_GT(LauncherWindow::playButtonTop(p), 400);
}

TEST(LauncherWindowTest, LastErrorNoticeShownOnceAndFileRemoved) {
  VirtualDisplay display;
  SKIP_WITHOUT_DISPLAY(display);
  ScopedDataHome home;
  writeFile(home.logs() / kLastErrorName, lastErrorText("1", "first line\nsecond line"));
  {
  LauncherWindow window(display, home);
  ASSERT_TRUE(window.waitShown());
  // Three lines of the notice in the error colour just above Play.
  const Picture& p = *window.last();
  const int play = LauncherWindow::playButtonTop(p);
  EXPECT_GT(p.countIf(kPanelLeft, play - 60, 400, play, Picture::reddish), 100);
  EXPECT_FALSE(std::filesystem::exists(home.logs() / kLastErrorName));
  }

  LauncherWindow again(display, home);
  ASSERT_TRUE(again.waitShown());
  const Picture& q = *again.last();
  const int play2 = LauncherWindow::playButtonTop(q);
  EXPECT_EQ(q.countIf(kPanelLeft, play2 - 60, 400, play2, Picture::reddish), 0);
}

TEST(LauncherWindowTest, JapaneseDiscPathDrawnWithSystemGlyphs) {
  VirtualDisplay display;
  SKIP_WITHOUT_DISPLAY(display);
  if (!platform::systemFontFor({0x30E6, 0x30FC, 0x30B6, 0x30B2, 0x30E0})) {
    GTEST_SKIP() << "no system font with Japanese glyphs";
  }
  // The same path with every Japanese character as a question mark: what
  // the embedded fonts alone draw.
  const std::string japanese =
      "/home/\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 (Disc 1).cue";
  const std::string marks = "/home/\?\?\?\?/\?\?\? (Disc 1).cue";
  // The Japanese disc field, and the English one below it.
  constexpr int kFieldLeft = 170, kFieldRight = 415, kJapaneseTop = 162, kEnglishTop = 194, kFieldHeight = 20;

  std::vector<Picture> pictures;
  for (const std::string& path : {japanese, marks}) {
    ScopedDataHome home;
    LauncherConfig config = LauncherConfig::defaults();
    config.check_updates = false;
    config.games[0].discs["ja"] = path;
    config.games[0].discs["en"] = "/home/user/Game (Disc 1).cue";
    writeFile(home.config(), launcherConfigText(config));
    LauncherWindow window(display, home);
    ASSERT_TRUE(window.waitShown());
    pictures.push_back(*window.last());
  }
  auto differing = [&](int top) {
    int n = 0;
    for (int y = top; y < top + kFieldHeight; ++y) {
      for (int x = kFieldLeft; x < kFieldRight; ++x) n += !Picture::near(pictures[0].at(x, y), pictures[1].at(x, y), 0);
    }
    return n;
  };
  EXPECT_EQ(differing(kEnglishTop), 0);
  const int changed = differing(kJapaneseTop);
  EXPECT_GT(changed, 300);
  if (changed <= 300) {
    const auto dir = std::filesystem::temp_directory_path();
    pictures[0].save(dir / "zvk-launcher-japanese-path.ppm");
    pictures[1].save(dir / "zvk-launcher-marks-path.ppm");
    ADD_FAILURE() << "pictures in " << dir / "zvk-launcher-japanese-path.ppm" << " and zvk-launcher-marks-path.ppm";
  }
}

}  // namespace
}  // namespace launcher
