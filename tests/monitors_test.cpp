/*
 * Tests monitor selection and screen queries. monitor_from_rect is checked against a fixed
 * two-monitor layout, while list_monitors and screen_size_hint run against a virtual X server
 * started per test, with DISPLAY pointed at it through scoped environment overrides. Tests that
 * need the server skip when it fails to start.
 */
#include "platform/monitors.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/scoped_env.h"
#include "support/run_process.h"
#include "support/xvfb.h"

namespace kavlo::monitors {
namespace {

// kMax - kMin is 2^32 - 1, which does not fit in int32_t, so the whole-range case checks that
// shared areas are found without 32-bit overflow; there the primary shares 1920 x 1080 = 2,073,600
// against the second's 1280 x 1024 = 1,310,720.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A primary 1920 x 1080 monitor with a task bar, and a 1280 x 1024 one to its left.
const Monitor kTwo[] = {
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}},
};

// Rectangles are left, top, right, bottom. "Mostly on the second" shares 600 x 600 with it but
// only 200 x 600 with the primary; "equal shares" splits 400 x 600 each way and the earlier
// monitor wins. Rows 1030 to 1070 lie below the second's bottom at 1024. Starting at x = 1920
// touches the primary's right edge with zero area, which counts as no overlap.
TEST(MonitorFromRect, LargestSharedAreaElseFallback) {
  const struct {
    const char* name;
    Rect rect;
    Fallback fallback;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"inside the primary", {100, 100, 900, 700}, Fallback::None, 0},
      {"inside the second", {-1000, 100, -200, 700}, Fallback::None, 1},
      {"mostly on the second", {-600, 0, 200, 600}, Fallback::None, 1},
      {"mostly on the primary", {-200, 0, 600, 600}, Fallback::None, 0},
      {"equal shares: the first", {-400, 0, 400, 600}, Fallback::None, 0},
      {"below the second, on the primary", {-100, 1030, 100, 1070}, Fallback::None, 0},
      {"touching an edge only", {1920, 0, 2500, 500}, Fallback::None, std::nullopt},
      {"far away", {5000, 5000, 5800, 5600}, Fallback::None, std::nullopt},
      {"far away, primary wanted", {5000, 5000, 5800, 5600}, Fallback::Primary, 0},
      {"empty rectangle", {100, 100, 100, 100}, Fallback::None, std::nullopt},
      {"inverted rectangle", {900, 700, 100, 100}, Fallback::None, std::nullopt},
      {"whole coordinate range", {kMin, kMin, kMax, kMax}, Fallback::None, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(monitor_from_rect(kTwo, c.rect, c.fallback), c.expected) << c.name;
}

TEST(MonitorFromRect, NoMonitorsGiveNone) {
  // With no monitors even the Primary fallback has nothing to return.
  EXPECT_EQ(monitor_from_rect({}, Rect{0, 0, 10, 10}, Fallback::Primary), std::nullopt);
}

TEST(ListMonitors, ReadsTheScreen) {
  Xvfb server("1600x900x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  shell::ScopedEnv display("DISPLAY", server.display().c_str());
  shell::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  // Under Xvfb there is no task bar, so the work area equals the full screen.
  const std::vector<Monitor> expected = {{{0, 0, 1600, 900}, {0, 0, 1600, 900}}};

  EXPECT_EQ(list_monitors(), expected);
  // The second call must reuse the open connection and agree; the test shuts video down itself so
  // later tests, which expect it uninitialised, start clean.
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the display connection stays open";
  EXPECT_EQ(list_monitors(), expected);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(ListMonitors, NoScreenGivesNoMonitors) {
  shell::ScopedEnv no_display("DISPLAY", nullptr);
  shell::ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  // With neither X nor Wayland named, the result is an empty list, not an error.
  EXPECT_TRUE(list_monitors().empty());
}

TEST(ScreenSizeHint, ReadsTheScreenWithoutTheWindowSystem) {
  Xvfb server("1600x900x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  shell::ScopedEnv display("DISPLAY", server.display().c_str());
  const auto size = screen_size_hint();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1600u);
  EXPECT_EQ(size->height, 900u);
  // The hint reads the size without initialising SDL video.
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));

  {
    shell::ScopedEnv no_display("DISPLAY", nullptr);
    EXPECT_FALSE(screen_size_hint());
  }
  shell::ScopedEnv no_server("DISPLAY", ":9999");
  // ":9999" names a display no server answers, which also yields no hint.
  EXPECT_FALSE(screen_size_hint());
}

// The X server resets when its last client leaves, and refuses connections meanwhile: the
// window system's connection, made right after the hint, must not find it resetting. A reset
// also drops the root window's properties, which is how this test sees one.
TEST(ScreenSizeHint, LeavesTheServerAClientSoThatItDoesNotReset) {
  Xvfb server("640x480x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  shell::ScopedEnv display("DISPLAY", server.display().c_str());
  ASSERT_TRUE(screen_size_hint());
  const std::map<std::string, std::string> env{{"DISPLAY", server.display()}};
  // xprop sets an 8-bit string property on the root window, which a server reset would drop.
  ASSERT_EQ(
      run_process({"/usr/bin/xprop", "-root", "-f", "KAVLO_MARK", "8s", "-set", "KAVLO_MARK", "kept"}, env).exit_status,
      0);
  // xprop was a client of its own, now gone: only the hint's connection is left.
  const auto read = run_process({"/usr/bin/xprop", "-root", "KAVLO_MARK"}, env);
  EXPECT_EQ(read.out, "KAVLO_MARK(STRING) = \"kept\"\n") << read.err;
}

}  // namespace
}  // namespace kavlo::monitors
