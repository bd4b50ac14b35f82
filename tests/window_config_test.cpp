/*
 * Tests loading, saving and fitting the saved window geometry. parse_window_config reads key =
 * value lines, and load_window_registry reads values under Software\kavlo in a registry store that
 * each fixture test points at a temporary folder. load_window_chain prefers a complete registry
 * geometry and falls back to the text file. save_window_text writes the file and, when that fails,
 * the registry; after a file save it removes the registry geometry, so the newest save is the one
 * loaded. clamp_to_monitor moves and shrinks a geometry onto a monitor's work area.
 */
#include "window_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/shell/scoped_env.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kavlo {

// Lets googletest print a WindowConfig in failure messages; it is found by argument-dependent
// lookup, so it lives in the type's namespace.
void PrintTo(const WindowConfig& c, std::ostream* out) {
  *out << "(" << c.x << ", " << c.y << ") " << c.width << " x " << c.height;
}

namespace {
namespace fs = std::filesystem;
using registry::ValueType;

// The int32 limits, for the extreme coordinate cases.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// ---- The text ----

TEST(ParseWindowConfig, Cases) {
  // The rules the cases show: x, y, w and h, with their window_ and long forms, in any case.
  // Headers, lines starting with #, ; or [, and lines without = are skipped. The last line for a
  // key wins, and a bad value unsets the key; "x = = 5" splits at the first =, which leaves the
  // bad value "= 5". A width or height under 200, or any missing key, rejects the whole text.
  const struct {
    const char* name;
    const char* text;
    std::optional<WindowConfig> expected;
  } cases[] = {
      {"as written", "# Kavlo window configuration\n[window]\nx = 10\ny = 20\nwidth = 800\nheight = 600\n",
       WindowConfig{10, 20, 800, 600}},
      {"long and short names, any header, capitals, no blanks",
       "window_x=-20\n[other]\nY = +5\n[]\nW=200\nWINDOW_HEIGHT = 200", WindowConfig{-20, 5, 200, 200}},
      {"aliases", "x = 1\nwindow_y = 2\nwindow_width = 300\nh = 400", WindowConfig{1, 2, 300, 400}},
      {"CRLF and blanks", "\r\n  x = 1  \r\n\ty\t=\t2\r\nwidth = 300\r\nheight = 400\r\n",
       WindowConfig{1, 2, 300, 400}},
      {"limits", "x = -2147483648\ny = 2147483647\nw = 4294967295\nh = 4294967295",
       WindowConfig{kMin, kMax, 4294967295u, 4294967295u}},
      {"the last line decides", "x = 1\ny = 2\nw = 100\nw = 300\nh = 400\nx = 7", WindowConfig{7, 2, 300, 400}},
      {"width under 200", "x = 1\ny = 2\nw = 199\nh = 400", std::nullopt},
      {"height under 200", "x = 1\ny = 2\nw = 300\nh = 0", std::nullopt},
      {"a bad value unsets the field", "x = 10\nx = abc\ny = 2\nw = 300\nh = 400", std::nullopt},
      {"negative width", "x = 1\ny = 2\nwidth = -300\nh = 400", std::nullopt},
      {"minus zero width", "x = 1\ny = 2\nwidth = -0\nh = 400", std::nullopt},
      {"x beyond 32 bits", "x = 2147483648\ny = 2\nw = 300\nh = 400", std::nullopt},
      {"width beyond 32 bits", "x = 1\ny = 2\nw = 4294967296\nh = 400", std::nullopt},
      {"a key missing", "x = 1\ny = 2\nw = 300", std::nullopt},
      {"comments and bracket lines are skipped", "x = 1\ny = 2\nw = 300\nh = 400\n#x = 5\n;y = 5\n[w = 5\nwidth 900",
       WindowConfig{1, 2, 300, 400}},
      {"first equals splits", "x = 1\ny = 2\nw = 300\nh = 400\nx = = 5", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_config(c.text), c.expected) << c.name;
}

// ---- With a registry store of its own ----

class WindowStore : public testing::Test {
 protected:
  // Each test reads and writes a registry store inside its own temporary folder; TearDown returns
  // to the default store.
  void SetUp() override { registry::set_store_folder(store_.path()); }
  void TearDown() override { registry::set_store_folder(std::nullopt); }

  // Creates the key, or opens it if it exists, on every call.
  static registry::Key key() {
    auto key = registry::create_key(registry::Key::current_user(), "Software\\kavlo");
    EXPECT_TRUE(key) << key.error();
    return *key;
  }
  // An ASSERT failing here ends only this helper; the test goes on.
  static void set(std::string_view name, ValueType type, const std::vector<uint8_t>& data) {
    const auto done = registry::set_value(key(), name, type, data);
    ASSERT_TRUE(done) << done.error();
  }
  // Coordinates are stored as dwords by their bit pattern, so -100 is stored as 4294967196.
  static void set_geometry(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    set("window_x", ValueType::Dword, registry::dword_data(static_cast<uint32_t>(x)));
    set("window_y", ValueType::Dword, registry::dword_data(static_cast<uint32_t>(y)));
    set("window_width", ValueType::Dword, registry::dword_data(width));
    set("window_height", ValueType::Dword, registry::dword_data(height));
  }
  // Opens without creating, so it tells whether anything has made the key.
  static bool key_exists() { return registry::open_key(registry::Key::current_user(), "Software\\kavlo").has_value(); }

  // The registry store and the conf folder are separate so that each can be made read-only on its
  // own.
  TempDir store_;
  TempDir folder_;
};

TEST_F(WindowStore, ReadsEveryValueType) {
  const std::string texts[] = {"10", "24"};
  // Worked readings: a dword must be exactly 4 bytes, and -100's bits read as -100 signed and
  // 4294967196 unsigned. Text is trimmed, may carry a sign, uses two bytes per character and needs
  // no NUL; an odd length is refused, and -20 has no unsigned reading. Multi text counts only when
  // it holds one string, and binary data and type 11 are refused.
  const struct {
    const char* name;
    ValueType type;
    std::vector<uint8_t> data;
    std::optional<int32_t> i32;
    std::optional<uint32_t> u32;
  } cases[] = {
      {"dword", ValueType::Dword, registry::dword_data(1024), 1024, 1024u},
      {"dword of -100", ValueType::Dword, registry::dword_data(static_cast<uint32_t>(-100)), -100, 4294967196u},
      {"big-endian dword", ValueType::DwordBigEndian, registry::dword_big_endian_data(0x01020304), 0x01020304,
       0x01020304u},
      {"dword of three bytes", ValueType::Dword, {1, 2, 3}, std::nullopt, std::nullopt},
      {"dword of eight bytes", ValueType::Dword, {1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt},
      {"text with blanks", ValueType::Sz, registry::sz_data(" 1024 "), 1024, 1024u},
      {"negative text", ValueType::Sz, registry::sz_data("-20"), -20, std::nullopt},
      {"expandable text", ValueType::ExpandSz, registry::sz_data("+7"), 7, 7u},
      {"text without its NUL", ValueType::Sz, {'9', 0, '9', 0}, 99, 99u},
      {"word text", ValueType::Sz, registry::sz_data("ten"), std::nullopt, std::nullopt},
      {"text beyond 32 bits", ValueType::Sz, registry::sz_data("4294967296"), std::nullopt, std::nullopt},
      {"one-string multi text", ValueType::MultiSz, registry::multi_sz_data(std::span(texts, 1)), 10, 10u},
      {"two-string multi text", ValueType::MultiSz, registry::multi_sz_data(texts), std::nullopt, std::nullopt},
      {"odd-length text", ValueType::Sz, {'5', 0, 0}, std::nullopt, std::nullopt},
      {"binary", ValueType::Binary, {0, 4, 0, 0}, std::nullopt, std::nullopt},
      {"qword", static_cast<ValueType>(11), {0, 4, 0, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    set(c.name, c.type, c.data);
    EXPECT_EQ(read_registry_i32(key(), c.name), c.i32) << c.name;
    EXPECT_EQ(read_registry_u32(key(), c.name), c.u32) << c.name;
  }
  // A value that is absent reads as nullopt.
  EXPECT_EQ(read_registry_i32(key(), "missing"), std::nullopt);
}

TEST_F(WindowStore, RegistryGeometryWithShortNamesAsFallback) {
  // A fresh store doesn't hold the key yet.
  EXPECT_EQ(load_window_registry(), std::nullopt) << "no key";
  set("x", ValueType::Dword, registry::dword_data(static_cast<uint32_t>(-100)));
  set("y", ValueType::Sz, registry::sz_data("50"));
  set("window_y", ValueType::Binary, {1, 2});
  set("window_width", ValueType::Sz, registry::sz_data(" 1024 "));
  set("height", ValueType::Dword, registry::dword_data(700));
  set("window_height", ValueType::Dword, registry::dword_data(768));
  // Worked: window_y is binary and unreadable, so y's 50 is used; window_height's 768 wins over
  // height's 700; x exists only under its short name; and the window_width text trims to 1024.
  EXPECT_EQ(load_window_registry(), (WindowConfig{-100, 50, 1024, 768}));

  set("window_height", ValueType::Dword, registry::dword_data(199));
  // A height under 200 rejects the whole geometry, as it does in the text.
  EXPECT_EQ(load_window_registry(), std::nullopt) << "too low";
  set("window_height", ValueType::Dword, registry::dword_data(768));
  ASSERT_TRUE(registry::delete_value(key(), "x"));
  // With x deleted and no window_x, one field is missing and nothing loads.
  EXPECT_EQ(load_window_registry(), std::nullopt) << "no x";
}

TEST_F(WindowStore, LoadTakesAFullGeometryFromTheFileWhenTheRegistryHasNone) {
  const auto file = folder_.path() / "kavlo.conf";
  const struct {
    const char* name;
    std::optional<std::string> content;
    std::optional<WindowConfig> expected;
  } cases[] = {
      {"full file", "x = 5\ny = 6\nwidth = 700\nheight = 500\n", WindowConfig{5, 6, 700, 500}},
      {"size under 200", "x = 5\ny = 6\nw = 199\nh = 500\n", std::nullopt},
      {"bad x", "x = 10\nx = abc\ny = 6\nw = 700\nh = 500\n", std::nullopt},
      {"key missing", "x = 5\ny = 6\nw = 700\n", std::nullopt},
      {"not UTF-8", "x = 5\ny = 6\nw = 700\nh = 500\n\xFF", std::nullopt},
      {"no file", std::nullopt, std::nullopt},
  };
  // Each case starts without the file. Invalid UTF-8, a bad or missing key or a small size all
  // give nullopt, since the registry holds nothing to fall back to.
  for (const auto& c : cases) {
    fs::remove(file);
    if (c.content) write_file(file, *c.content);
    EXPECT_EQ(load_window_chain(file), c.expected) << c.name;
  }
  fs::remove(file);
  // A directory in the file's place cannot be read as text.
  fs::create_directory(file);
  EXPECT_EQ(load_window_chain(file), std::nullopt) << "a directory";
}

TEST_F(WindowStore, ARegistryGeometryIsNewerThanTheFile) {
  write_file(folder_.path() / "kavlo.conf", "x = 5\ny = 6\nwidth = 700\nheight = 500\n");
  // A complete registry geometry is taken over the file, and also when no file path is given.
  set_geometry(1, 2, 300, 400);
  EXPECT_EQ(load_window_chain(folder_.path() / "kavlo.conf"), (WindowConfig{1, 2, 300, 400}));
  EXPECT_EQ(load_window_chain(std::nullopt), (WindowConfig{1, 2, 300, 400}));
}

TEST_F(WindowStore, SaveWritesTheFileOnlyAndReadsBack) {
  const auto file = folder_.path() / "kavlo.conf";
  // The file takes the save, so the registry key is never created.
  EXPECT_TRUE(save_window_text(WindowConfig{-8, 30, 1280, 820}, file));
  EXPECT_EQ(read_file(file), "# Kavlo window configuration\n[window]\nx = -8\ny = 30\nwidth = 1280\nheight = 820\n");
  EXPECT_FALSE(key_exists());
  EXPECT_EQ(load_window_chain(file), (WindowConfig{-8, 30, 1280, 820}));
}

// The window reopens where it was last, whichever of the two took each save.
TEST_F(WindowStore, TheLastSaveWinsWhetherTheFileCanBeWrittenOrNot) {
  const auto file = folder_.path() / "kavlo.conf";
  ASSERT_TRUE(save_window_text(WindowConfig{5, 6, 700, 500}, file));
  // With the folder read-only, the file write fails, but the save still succeeds through the
  // registry and the old file stays as it was.
  set_read_only(folder_.path(), true);

  EXPECT_TRUE(save_window_text(WindowConfig{-100, 7, 1024, 768}, file));
  EXPECT_EQ(read_file(file), "# Kavlo window configuration\n[window]\nx = 5\ny = 6\nwidth = 700\nheight = 500\n");
  const auto stored = registry::query_value(key(), "window_x");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (registry::Value{ValueType::Dword, registry::dword_data(static_cast<uint32_t>(-100))}));
  EXPECT_EQ(load_window_chain(file), (WindowConfig{-100, 7, 1024, 768})) << "the old file must not win";

  // Writable again: the file takes the next save, and the registry's older one goes.
  set_read_only(folder_.path(), false);
  set("x", ValueType::Dword, registry::dword_data(1));  // a short name counts too
  // A successful file save removes the registry's geometry, short names included, so the older
  // registry copy cannot win over the new file.
  EXPECT_TRUE(save_window_text(WindowConfig{40, 50, 800, 600}, file));
  EXPECT_EQ(load_window_registry(), std::nullopt);
  EXPECT_EQ(registry::query_value(key(), "x").has_value(), false);
  EXPECT_EQ(load_window_chain(file), (WindowConfig{40, 50, 800, 600}));

  // With no file path, the save goes to the registry, which then wins over the file.
  EXPECT_TRUE(save_window_text(WindowConfig{1, 2, 300, 400}, std::nullopt));
  EXPECT_EQ(load_window_chain(file), (WindowConfig{1, 2, 300, 400}));
}

TEST_F(WindowStore, SaveFailsWhenNeitherCanBeWritten) {
  // With the store read-only and no file path, only the registry is tried, and it fails.
  set_read_only(store_.path(), true);
  EXPECT_FALSE(save_window_text(WindowConfig{1, 2, 300, 400}, std::nullopt));
  set_read_only(folder_.path(), true);
  const auto both = save_window_text(WindowConfig{1, 2, 300, 400}, folder_.path() / "kavlo.conf");
  ASSERT_FALSE(both);
  // Both reasons, the file's first.
  EXPECT_TRUE(both.error().starts_with("Cannot write " + (folder_.path() / "kavlo.conf").string() + ": "))
      << both.error();
  // The registry's reason follows after a "; " separator.
  EXPECT_NE(both.error().find("; Failed to create registry key Software\\kavlo: "), std::string::npos) << both.error();
  // A save to the registry alone reports only the registry's failure.
  const auto saved = save_window_registry(WindowConfig{1, 2, 300, 400});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to create registry key Software\\kavlo: ")) << saved.error();
}

TEST_F(WindowStore, RegistryWriteFailureNamesTheValue) {
  key();  // the key exists, so only the values need writing
  set_read_only(store_.path(), true);
  // window_x is the first value written, so the failure names it.
  const auto saved = save_window_registry(WindowConfig{1, 2, 300, 400});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to write window_x: ")) << saved.error();
}

TEST(WindowConfigPath, BesideTheRunningProgram) {
  // The config file lies in the running program's folder, shown by the kavlo_tests binary found
  // beside it.
  const auto path = window_config_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "kavlo.conf");
  EXPECT_TRUE(fs::exists(path->parent_path() / "kavlo_tests"));
}

// ---- Fitting onto a monitor ----

using monitors::Monitor;

// A primary 1920 x 1080 monitor with a 40-point task bar, a 1280 x 1024 one on its left, and a
// narrow 250-point strip above the primary.
const Monitor kDesk[] = {
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}},
    {{100, -600, 350, 0}, {100, -600, 350, 0}},
};

TEST(ClampToMonitor, Cases) {
  // Worked: the primary's work area is 1920 x 1040. An 800 x 600 window lying on the task bar
  // moves up to 1040 - 600 = 440, and one on no monitor is centred at (1920 - 800) / 2 = 560 and
  // (1040 - 600) / 2 = 220. A window that keeps at least 100 across and 60 down on a work area is
  // shifted onto it; with less, it is centred on the primary.
  const struct {
    const char* name;
    WindowConfig window;
    std::span<const Monitor> monitors;
    WindowConfig expected;
  } cases[] = {
      {"fits: unchanged", {100, 100, 800, 600}, kDesk, {100, 100, 800, 600}},
      {"larger than the work area", {0, 0, 2000, 1200}, kDesk, {0, 0, 1920, 1040}},
      {"left of the edge by 50", {-50, 100, 800, 600}, std::span(kDesk, 1), {0, 100, 800, 600}},
      {"on the task bar: moved up", {100, 600, 800, 600}, kDesk, {100, 440, 800, 600}},
      {"on a monitor that is gone: centred on the primary", {3000, 200, 800, 600}, kDesk, {560, 220, 800, 600}},
      {"mostly on the left monitor: moved onto it", {-1000, 100, 1200, 600}, kDesk, {-1200, 100, 1200, 600}},
      {"across the left monitor's right edge", {-700, 100, 800, 600}, kDesk, {-800, 100, 800, 600}},
      {"overlap of exactly 100: shifted", {1820, 100, 800, 600}, std::span(kDesk, 1), {1120, 100, 800, 600}},
      {"overlap of 99: centred", {1821, 100, 800, 600}, std::span(kDesk, 1), {560, 220, 800, 600}},
      {"vertical overlap of 60: shifted", {100, 980, 800, 600}, std::span(kDesk, 1), {100, 440, 800, 600}},
      {"vertical overlap of 59: centred", {100, 981, 800, 600}, std::span(kDesk, 1), {560, 220, 800, 600}},
      {"narrow area: cut to 300, ends at its left edge", {110, -500, 400, 300}, kDesk, {100, -500, 300, 300}},
      {"narrow area, centred", {300, -300, 200, 300}, kDesk, {150, -450, 200, 300}},
      {"no monitors: the fall-back area", {1500, 900, 800, 600}, {}, {1120, 440, 800, 600}},
      {"no monitors, far away", {-5000, 900, 800, 600}, {}, {560, 220, 800, 600}},
      {"huge size at the far corner", {kMax, kMax, 4294967295u, 4294967295u}, kDesk, {0, 0, 1920, 1040}},
      {"far left and up", {kMin, kMin, 300, 200}, kDesk, {810, 420, 300, 200}},
  };
  // A window over two monitors goes to the one it overlaps more: -1000 to 200 covers 1000 of the
  // left monitor, so it ends at that monitor's right edge, x = -1200. Extreme coordinates and
  // sizes come out as the full work area or a centred window, without overflowing.
  for (const auto& c : cases) EXPECT_EQ(clamp_to_monitor(c.window, c.monitors), c.expected) << c.name;
}

TEST(ClampToMonitor, WithoutAScreenUsesTheFallBackArea) {
  // With both display variables unset, the overload without a monitor list lands in the fall-back
  // area, as in the no-monitor case: 1500 + 800 passes 1920, so x becomes 1920 - 800 = 1120, and y
  // becomes 1040 - 600 = 440.
  shell::ScopedEnv no_display("DISPLAY", nullptr);
  shell::ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_EQ(clamp_to_monitor(WindowConfig{1500, 900, 800, 600}), (WindowConfig{1120, 440, 800, 600}));
}

}  // namespace
}  // namespace kavlo
