/*
 * Checks the presentation parts that run without a display. Viewport fitting is tested as a pure
 * function of output size and aspect mode, through the shared scaler, and through the GL renderer,
 * whose handling differs for mode 7 and zero sizes. Audio tests cover clamping, ignored channel
 * numbers and how a channel combines with the master value. Window tests capture stdout and count
 * the shutdown message, which must appear once per window however often shutdown runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/selftest/audio_system.h"
#include "cli/selftest/gl_renderer.h"
#include "cli/selftest/viewport_scaler.h"
#include "cli/selftest/window_context.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// Formats a viewport as "x,y widthxheight" so each case compares as one string.
std::string text(const Viewport& v) {
    return std::to_string(v.x) + "," + std::to_string(v.y) + " " + std::to_string(v.width) + "x" +
           std::to_string(v.height);
}

TEST(ViewportScaler, FittingTable) {
    struct Case {
        uint32_t w, h;
        int32_t mode;
        const char* expected;
    };
    // Mode 0 fits 4:3: 1080 × 4/3 gives 1440, centred at (1920 − 1440)/2 = 240. Mode 1 fits 16:9:
    // 1080 × 9/16 is 607.5, kept as 607, at y 656. Mode 2 gives 1920x822 at y 129, while mode 3
    // and the unknown mode 7 fill the output. A zero width or height falls back to 1920x1080.
    const Case cases[] = {
        {1920, 1080, 0, "240,0 1440x1080"}, {1920, 1080, 1, "0,0 1920x1080"}, {1920, 1080, 2, "0,129 1920x822"},
        {1920, 1080, 3, "0,0 1920x1080"},   {1920, 0, 0, "0,0 1920x1080"},    {0, 5, 3, "0,0 1920x1080"},
        {1080, 1920, 1, "0,656 1080x607"},  {1280, 720, 7, "0,0 1280x720"},   {640, 480, 0, "0,0 640x480"},
        {800, 800, 3, "0,0 800x800"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(ViewportScaler::computeViewport(c.w, c.h, c.mode)), c.expected) << c.w << "x" << c.h << " " << c.mode;
    }
}

TEST(ViewportScaler, InitialiseKeepsTheOutputViewportAndRate) {
    // The scaler is shared, so the second initialize below changes the same object.
    ViewportScaler& scaler = ViewportScaler::instance();
    VideoConfig config;
    config.outputWidth = 1280;
    config.outputHeight = 720;
    config.targetFps = 0;
    config.aspectMode = 0;
    ASSERT_TRUE(scaler.initialize(config));
    // 720 × 4/3 = 960, centred at (1280 − 960)/2 = 160, and a target of 0 fps becomes 60.
    EXPECT_EQ(text(scaler.viewport), "160,0 960x720");
    EXPECT_FLOAT_EQ(scaler.targetRate, 60.0f);
    EXPECT_FLOAT_EQ(scaler.framePeriod, 1.0f / 60.0f);
    config.targetFps = 30;
    scaler.initialize(config);
    EXPECT_FLOAT_EQ(scaler.framePeriod, 1.0f / 30.0f);
}

TEST(GlRenderer, ViewportFollowsItsOwnModes) {
    GlRenderer renderer;
    renderer.updateViewport(1280, 720);  // not initialised: unchanged
    EXPECT_EQ(text(renderer.viewport), "0,0 0x0");
    ASSERT_TRUE(renderer.initialize());
    // Initialising creates 320 × 240 = 76800 opaque black pixels.
    EXPECT_EQ(renderer.frame, std::vector<uint32_t>(76800, 0xFF000000));
    // With no uploaded source the viewport also stays at zero.
    renderer.updateViewport(1280, 720);  // no source yet: unchanged
    EXPECT_EQ(text(renderer.viewport), "0,0 0x0");

    const std::vector<uint32_t> picture(320 * 240, 0xFF336699);
    renderer.uploadFrame(picture.data(), 320, 240);
    // Null data or a zero width is ignored, and the earlier picture stays.
    renderer.uploadFrame(nullptr, 10, 10);
    renderer.uploadFrame(picture.data(), 0, 10);
    EXPECT_EQ(renderer.frame, picture);
    struct Case {
        uint32_t mode;
        const char* expected;
    };
    // Unlike computeViewport, mode 7 here acts like mode 0; mode 2 gives 1280x548 at y (720 −
    // 548)/2 = 86.
    for (const Case& c : {Case{0, "160,0 960x720"}, Case{7, "160,0 960x720"}, Case{1, "0,0 1280x720"},
                          Case{2, "0,86 1280x548"}, Case{3, "0,0 1280x720"}}) {
        renderer.aspectMode = c.mode;
        renderer.updateViewport(1280, 720);
        EXPECT_EQ(text(renderer.viewport), c.expected) << c.mode;
    }
    // A zero width gives the whole 1280x720 surface.
    renderer.updateViewport(0, 720);
    EXPECT_EQ(text(renderer.viewport), "0,0 1280x720");
    renderer.shutdown();
    EXPECT_TRUE(renderer.frame.empty());
}

TEST(AudioSystem, VolumesAreClampedAndCombined) {
    AudioSystem& audio = AudioSystem::instance();
    ASSERT_TRUE(audio.initialize({1.0f, 0.8f, 0.9f, 1.0f, true, true}));
    // Values are clamped into 0..1, so 1.5 becomes 1 and −0.2 becomes 0.
    audio.setVolume(1, 1.5f);
    EXPECT_EQ(audio.bgm, 1.0f);
    audio.setVolume(2, -0.2f);
    EXPECT_EQ(audio.sfx, 0.0f);
    // Channels 4 and −1 are ignored, leaving master and voice at 1.
    audio.setVolume(4, 0.3f);
    audio.setVolume(-1, 0.3f);
    EXPECT_EQ(audio.master, 1.0f);
    EXPECT_EQ(audio.voice, 1.0f);
    audio.setVolume(1, 0.5f);
    EXPECT_FLOAT_EQ(audio.effectiveVolume(1), 0.5f);
    audio.setVolume(0, 0.5f);
    EXPECT_FLOAT_EQ(audio.effectiveVolume(3), 0.5f);
    // Channel volumes are multiplied by master: 0.5 × 0.5 = 0.25. Channel 0 and the unknown
    // channel 9 give master alone.
    EXPECT_FLOAT_EQ(audio.effectiveVolume(1), 0.25f);
    EXPECT_FLOAT_EQ(audio.effectiveVolume(9), 0.5f);
    // Initialising copies values as they are.
    audio.initialize({2.0f, 0.8f, 0.9f, 1.0f, false, false});
    // Master 2.0 comes back as 2.0, neither squared nor clamped.
    EXPECT_FLOAT_EQ(audio.effectiveVolume(0), 2.0f);
}

TEST(WindowContext, AnnouncesShutdownOnce) {
    testing::internal::CaptureStdout();
    {
        WindowContext window;
        EXPECT_EQ(window.config.title, "Kalidor 2: Ashen Verdict - Zevrik");
        EXPECT_EQ(window.config.width, 1280u);
        EXPECT_EQ(window.config.height, 960u);
        WindowConfig config{"T", 1280, 720, false, false, true};
        ASSERT_TRUE(window.initialize(config));
    }
    {
        WindowContext window;
        window.initialize({"Title", 640, 480, false, true, false});
        window.shutdown();
        window.shutdown();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t at = out.find("Shutting down WindowContext."); at != std::string::npos;
         at = out.find("Shutting down WindowContext.", at + 1)) {
        ++count;
    }
    // The first window is shut by its destructor and the second by the first of two explicit
    // calls, so two messages in all.
    EXPECT_EQ(count, 2u);
    EXPECT_NE(out.find("WindowContext initialized in headless mode (virtual surface)."), std::string::npos);
    EXPECT_NE(out.find("Initializing display surface: 640x480 Title: Title"), std::string::npos);
}

}  // namespace
}  // namespace zevrik
