// launcher: the settings window that starts the player, and its wrapper mode
// ("launcher --run <player> <args...>") that runs the player and keeps its log.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <GL/gl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_app.h"
#include "launcher/launcher_look.h"
#include "launcher/logo.h"
#include "launcher/platform.h"
#include "launcher/update/update_cleanup.h"
#include "launcher/wrapper.h"

namespace {

constexpr int kWindowWidth = 560;
constexpr int kWindowHeight = 870;
constexpr const char* kWindowTitle = "Zevrik";
constexpr float kClearColour[4] = {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};
// Frames drawn after an input event before the loop waits again, so the
// GUI settles (popups opening, hover states).
constexpr int kFramesAfterEvent = 3;
constexpr double kIdleWait = 0.5;

std::string glfwError() {
  const char* text = nullptr;
  glfwGetError(&text);
  return text ? text : "unknown error";
}

int fail(const std::string& what) {
  std::fprintf(stderr, "Error: %s\n", what.c_str());
  return 1;
}

// Set by every input callback; the backend calls ours after its own.
bool g_inputSeen = false;
void markInput(GLFWwindow*, int, int, int, int) { g_inputSeen = true; }
void markChar(GLFWwindow*, unsigned int) { g_inputSeen = true; }
void markButton(GLFWwindow*, int, int, int) { g_inputSeen = true; }
void markCursor(GLFWwindow*, double, double) { g_inputSeen = true; }
void markScroll(GLFWwindow*, double, double) { g_inputSeen = true; }
void markEnter(GLFWwindow*, int) { g_inputSeen = true; }

int runWindow() {
  if (!glfwInit()) return fail(glfwError());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);  // also disables maximizing
  glfwWindowHintString(GLFW_X11_CLASS_NAME, kWindowTitle);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, kWindowTitle);
  GLFWwindow* window = glfwCreateWindow(kWindowWidth, kWindowHeight, kWindowTitle, nullptr, nullptr);
  if (!window) {
    const std::string err = glfwError();
    glfwTerminate();
    return fail(err);
  }
  if (auto logo = launcher::decodeLogo()) {
    GLFWimage icon{logo->width, logo->height, logo->rgba.data()};
    glfwSetWindowIcon(window, 1, &icon);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glfwSetKeyCallback(window, markInput);
  glfwSetCharCallback(window, markChar);
  glfwSetMouseButtonCallback(window, markButton);
  glfwSetCursorPosCallback(window, markCursor);
  glfwSetScrollCallback(window, markScroll);
  glfwSetCursorEnterCallback(window, markEnter);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the window keeps no state between runs
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");

  {
    auto app = launcher::LauncherApp::load();
    launcher::installLook(*app);
    app->logoTexture = launcher::uploadLogoTexture();
    // Workers may ask for a frame after the window has gone: the gate turns
    // their requests into nothing once the window system is shut down.
    struct RepaintGate {
      std::mutex mutex;
      bool open = true;
    };
    auto gate = std::make_shared<RepaintGate>();
    app->repaint = [gate] {
      std::lock_guard lock(gate->mutex);
      if (gate->open) glfwPostEmptyEvent();
    };
    app->startUpdateCheck();

    int busyFrames = kFramesAfterEvent;
    bool closePending = false;
    for (;;) {
      if (busyFrames > 0) {
        glfwPollEvents();
        --busyFrames;
      } else {
        glfwWaitEventsTimeout(kIdleWait);
      }
      if (g_inputSeen) {
        busyFrames = kFramesAfterEvent;
        g_inputSeen = false;
      }
      if (glfwWindowShouldClose(window)) {
        // Ending the process mid-install would leave a half-replaced
        // installation: the window closes once the install has finished.
        closePending = true;
        glfwSetWindowShouldClose(window, GLFW_FALSE);
      }
      if ((closePending || app->closeRequested) && !app->installRunning) break;

      ImGui_ImplOpenGL3_NewFrame();  // makes the renderer's objects on the first frame
      // The font atlas changes only here, between frames.
      if (launcher::refreshFonts(*app)) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
      }
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      app->update();
      ImGui::Render();
      int w = 0, h = 0;
      glfwGetFramebufferSize(window, &w, &h);
      glViewport(0, 0, w, h);
      glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glfwSwapBuffers(window);
      if (app->closeRequested) busyFrames = 1;
    }
    launcher::releaseLogoTexture(app->logoTexture);
    std::lock_guard lock(gate->mutex);
    gate->open = false;
    // The application object (and with it the update channel) goes before
    // the window system, so a late worker finds the channel closed.
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = launcher::platform::programArguments(argc, argv);
  if (launcher::isWrapperCommandLine(args)) {
    return launcher::runWrapper(args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  }
  // Clean up after a finished self-update; files still locked are retried
  // by a detached worker that owns its copy of the folder.
  if (const auto self = launcher::platform::selfProgramPath(); self && self->has_parent_path()) {
    const std::filesystem::path folder = self->parent_path();
    if (launcher::cleanupPreviousUpdate(folder)) std::thread(launcher::retryCleanup, folder).detach();
  }
  return runWindow();
}
