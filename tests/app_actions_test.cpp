// Commands carried out on the App, given as keys through the windowless shell or as requests.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app.h"
#include "platform/registry.h"
#include "platform/shell/headless.h"
#include "platform/shell/scoped_env.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct AppActions : testing::Test {
  TempDir dir;
  HeadlessShell shell;
  UiContext ui = shell.ui();
  App app{std::nullopt, false, ui, std::nullopt, std::nullopt};

  AppActions() {
    app.exit_after_quit = false;
    app.geometry_file = dir.path() / "kavlo.conf";
  }

  // A folder of these files (empty, so nothing decodes), listed in this order, at `index`.
  fs::path folder_with(const std::vector<std::string>& names, std::size_t index = 0) {
    const fs::path folder = dir.path() / "f";
    fs::create_directories(folder);
    app.files.clear();
    for (const auto& n : names) {
      std::ofstream(folder / n) << "x";
      app.files.push_back(folder / n);
    }
    app.all_files = app.files;
    app.folder = folder;
    app.index = index;
    return folder;
  }
  // The real pictures of the fixture folder, the first one on screen.
  void open_pictures() {
    const fs::path folder = dir.path() / "photos";
    fs::copy(fixture_dir() / "app" / "folder", folder);
    app.open_path(ui, folder);
    // Generous: only a loader that never answers runs into the limit.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!app.current && std::chrono::steady_clock::now() < until) {
      shell.frame(app);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(app.current);
  }
  // One frame with the key's press; what it sent stays readable in commands().
  void key(Key k, Modifiers m = {}) {
    shell.tap(k, m);
    shell.frame(app);
  }
  void act(ActionRequest request) {
    shell.frame([&](Frame& f) { app.carry_out(f, request); });
  }
  std::string toast() const { return app.viewer.toast ? app.viewer.toast->text : ""; }
  std::string current_name() const { return app.files.at(app.index).filename().string(); }
};

template <typename T>
std::vector<T> sent(const std::vector<ViewportCommand>& commands) {
  std::vector<T> found;
  for (const auto& c : commands)
    if (const T* t = std::get_if<T>(&c)) found.push_back(*t);
  return found;
}

TEST_F(AppActions, MovingWrapsAroundWithRepeatCounts) {
  folder_with({"0.png", "1.png", "2.png", "3.png", "4.png"}, 4);
  const struct {
    AppAction action;
    uint64_t repeat;
    std::size_t from, to;
  } cases[] = {
      {AppAction::Next, 1, 4, 0},     {AppAction::Next, 3, 4, 2}, {AppAction::Previous, 8, 1, 3},
      {AppAction::Previous, 1, 0, 4}, {AppAction::Next, 5, 2, 2},
  };
  for (const auto& c : cases) {
    app.index = c.from;
    act({c.action, 0, 0, c.repeat});
    EXPECT_EQ(app.index, c.to) << int(c.action) << " x" << c.repeat << " from " << c.from;
  }
}

TEST_F(AppActions, KeysMoveThroughTheFolder) {
  folder_with({"a.png", "b.png", "c.png"});
  key(Key::ArrowRight);
  EXPECT_EQ(current_name(), "b.png");
  key(Key::End);
  EXPECT_EQ(current_name(), "c.png");
  EXPECT_EQ(toast(), "\u23ed Last");
  key(Key::Space);
  EXPECT_EQ(current_name(), "a.png");
  key(Key::Backspace);
  EXPECT_EQ(current_name(), "c.png");
  key(Key::Home);
  EXPECT_EQ(current_name(), "a.png");
  app.viewer.toast.reset();
  key(Key::Home);  // already first: only the message
  EXPECT_EQ(current_name(), "a.png");
  EXPECT_EQ(toast(), "\u23ee First");
}

TEST_F(AppActions, MovesOnAnEmptyListDoNothing) {
  for (AppAction a : {AppAction::Next, AppAction::Previous, AppAction::First, AppAction::Last}) {
    act({a, 0, 0, 1});
    EXPECT_EQ(app.index, 0u);
    EXPECT_FALSE(app.viewer.toast) << int(a);
  }
}

TEST_F(AppActions, KeyActionTakesPrecedenceOverTheViewsRequest) {
  folder_with({"a.png", "b.png", "c.png"});
  // The pointer rests on the right arrow and clicks it in the frame in which Left is pressed.
  const ImVec2 right(1280 - 54, (820 - 96) / 2.0f);
  shell.move_pointer(right);
  shell.frame(app);
  shell.click(PointerButton::Primary, right);
  shell.key(Key::ArrowLeft, true);
  shell.frames([&](Frame& f) { app.update(f); });
  EXPECT_EQ(current_name(), "c.png");
}

TEST_F(AppActions, FullScreenAndBackToTheWindowAsItWas) {
  folder_with({"a.png"});
  key(Key::F11);
  EXPECT_EQ(app.view_mode, ViewMode::Maximized);
  EXPECT_EQ(sent<viewport::Fullscreen>(shell.commands()).size(), 1u);
  EXPECT_EQ(toast(), "Fullscreen Mode (Esc to return)");

  // Without a recorded geometry the window comes back at 1280 x 820 at (100, 100).
  app.window_geometry.reset();
  key(Key::Escape);
  EXPECT_EQ(app.view_mode, ViewMode::Normal);
  EXPECT_FALSE(sent<viewport::Fullscreen>(shell.commands()).at(0).on);
  EXPECT_FALSE(sent<viewport::Maximized>(shell.commands()).at(0).on);
  const auto size = sent<viewport::InnerSize>(shell.commands()).at(0).size;
  const auto pos = sent<viewport::OuterPosition>(shell.commands()).at(0).pos;
  EXPECT_EQ(std::tuple(size.x, size.y, pos.x, pos.y), std::tuple(1280.0f, 820.0f, 100.0f, 100.0f));

  // A recorded geometry is kept on a monitor first.
  const WindowConfig far_away{-90000, 50000, 900, 600};
  const WindowConfig placed = clamp_to_monitor(far_away);
  app.window_geometry = far_away;
  act({AppAction::Back, 0, 0, 1});  // also from the normal view
  const auto again = sent<viewport::OuterPosition>(shell.commands()).at(0).pos;
  EXPECT_EQ(std::pair(again.x, again.y), std::pair(float(placed.x), float(placed.y)));
  EXPECT_TRUE(app.carousel_scroll_pending);
}

TEST_F(AppActions, LeavingFullScreenIntoAMaximizedWindowSendsMaximizeFourTimes) {
  folder_with({"a.png"});
  shell.viewport().maximized = true;
  shell.frame(app);
  act({AppAction::ToggleFullscreen, 0, 0, 1});
  EXPECT_TRUE(app.was_maximized);
  act({AppAction::ToggleFullscreen, 0, 0, 1});
  EXPECT_EQ(app.view_mode, ViewMode::Normal);
  std::size_t maximize_on = 0;
  auto count = [&] {
    for (const auto& m : sent<viewport::Maximized>(shell.commands())) maximize_on += m.on ? 1 : 0;
  };
  count();
  EXPECT_TRUE(sent<viewport::InnerSize>(shell.commands()).empty());
  for (int i = 0; i < 5; ++i) {
    shell.frame(app);
    count();
  }
  EXPECT_EQ(maximize_on, 4u);
}

TEST_F(AppActions, FullScreenFromTheGridRemembersTheMaximizedState) {
  folder_with({"a.png"});
  app.view_mode = ViewMode::Grid;
  shell.viewport().maximized = true;  // the grid does not track it frame by frame
  act({AppAction::ToggleFullscreen, 0, 0, 1});
  EXPECT_EQ(app.view_mode, ViewMode::Maximized);
  EXPECT_TRUE(app.was_maximized);

  app.was_maximized = false;
  shell.viewport().fullscreen = true;  // already full screen: the state then says nothing
  app.view_mode = ViewMode::Grid;
  act({AppAction::ToggleFullscreen, 0, 0, 1});
  EXPECT_FALSE(app.was_maximized);
}

TEST_F(AppActions, GridBackAndForth) {
  folder_with({"a.png"});
  key(Key::G);
  EXPECT_EQ(app.view_mode, ViewMode::Grid);
  EXPECT_TRUE(app.grid.scroll_pending);
  app.carousel_scroll_pending = false;
  key(Key::Escape);
  EXPECT_EQ(app.view_mode, ViewMode::Normal);
  EXPECT_TRUE(app.carousel_scroll_pending);
  EXPECT_TRUE(sent<viewport::Fullscreen>(shell.commands()).empty());  // Back in the grid only leaves it
}

TEST_F(AppActions, GridHeaderFilterToggleWinsOverItsSortInTheSameFrame) {
  const fs::path f = folder_with({"a.png", "b.png"});
  app.view_mode = ViewMode::Grid;
  app.starred_names = {"b.png"};
  app.grid.sort_requested = SortBy::Filename;
  app.grid.descending_requested = true;
  app.grid.filter_toggle_requested = true;
  shell.frame(app);
  EXPECT_TRUE(app.filter_starred);
  EXPECT_FALSE(app.descending);
  EXPECT_FALSE(app.grid.sort_requested);
  EXPECT_FALSE(app.grid.filter_toggle_requested);

  app.grid.sort_requested = SortBy::CreationDate;
  shell.frame(app);
  EXPECT_EQ(app.sort_by, SortBy::CreationDate);
  EXPECT_TRUE(app.descending);
  EXPECT_EQ(app.files, std::vector<fs::path>{f / "b.png"});
}

TEST_F(AppActions, RotationIsRememberedUntilItIsUpright) {
  const fs::path f = folder_with({"a.png"});
  key(Key::L);
  EXPECT_EQ(app.viewer.rotation, 270);
  EXPECT_EQ(app.rotations.at(f / "a.png"), 270);
  for (int i = 0; i < 3; ++i) key(Key::L);
  EXPECT_EQ(app.viewer.rotation, 0);
  EXPECT_FALSE(app.rotations.contains(f / "a.png"));
  key(Key::R);
  EXPECT_EQ(app.rotations.at(f / "a.png"), 90);
  EXPECT_FALSE(app.viewer.toast);  // unsaved until saved

  app.viewer.rotation = -90;  // a saved rotation below 0 keeps its sign
  act({AppAction::RotateCounterClockwise, 0, 0, 1});
  EXPECT_EQ(app.viewer.rotation, 180);

  app.viewer.rotation = std::numeric_limits<int32_t>::max();  // an odd saved rotation
  act({AppAction::RotateClockwise, 0, 0, 1});
  EXPECT_EQ(app.viewer.rotation, int32_t((int64_t{std::numeric_limits<int32_t>::max()} + 90) % 360));
}

TEST_F(AppActions, ZoomActions) {
  ASSERT_NO_FATAL_FAILURE(open_pictures());  // a.png, 400 x 300, shown at its own size in a 1280 x 724 view
  key(Key::ArrowUp);
  EXPECT_FALSE(app.viewer.fit);
  EXPECT_FLOAT_EQ(app.viewer.zoom, 1.045f);
  EXPECT_EQ(app.viewer.pan.x, 0.0f);  // about the view's centre
  key(Key::ArrowDown);
  EXPECT_TRUE(app.viewer.fit);

  key(Key::Num1);
  EXPECT_FALSE(app.viewer.fit);
  EXPECT_TRUE(app.viewer.hold_active);
  EXPECT_EQ(toast(), "100%");
  app.viewer.pan = ImVec2(30, 40);
  key(Key::F);
  EXPECT_TRUE(app.viewer.fit);
  EXPECT_FALSE(app.viewer.hold_active);
  EXPECT_EQ(app.viewer.pan.x, 0.0f);
  EXPECT_EQ(toast(), "Fit to Screen");

  app.viewer.fit_to_window = true;  // the zoom keys then do nothing
  key(Key::ArrowUp);
  EXPECT_TRUE(app.viewer.fit);
  key(Key::Num0);  // fitting to the screen leaves fit-to-window quietly
  EXPECT_FALSE(app.viewer.fit_to_window);

  app.current.reset();  // nothing decoded: nothing to zoom
  key(Key::ArrowUp);
  EXPECT_TRUE(app.viewer.fit);
}

TEST_F(AppActions, FitToWindowRestoresTheRememberedViewWhenTurnedOff) {
  const fs::path f = folder_with({"a.png", "b.png"});
  app.viewer.zoom = 2.0f;
  app.viewer.hold_active = true;
  key(Key::F, {.ctrl = true});
  EXPECT_TRUE(app.viewer.fit_to_window);
  EXPECT_TRUE(app.viewer.fit);
  EXPECT_FLOAT_EQ(app.viewer.zoom, 2.0f);  // kept
  EXPECT_FALSE(app.viewer.hold_active);
  EXPECT_EQ(toast(), "Fit to Window: ON");

  app.view_states[f / "a.png"] = ViewState{3.0f, 10, 20, false};
  key(Key::F, {.ctrl = true});
  EXPECT_FALSE(app.viewer.fit_to_window);
  EXPECT_FLOAT_EQ(app.viewer.zoom, 3.0f);
  EXPECT_EQ(app.viewer.pan.y, 20.0f);
  EXPECT_FALSE(app.viewer.fit);
  EXPECT_EQ(toast(), "Fit to Window: OFF");

  app.set_fit_to_window(true);
  app.index = 1;  // never zoomed
  app.set_fit_to_window(false);
  EXPECT_FLOAT_EQ(app.viewer.zoom, 1.0f);
  EXPECT_TRUE(app.viewer.fit);
}

TEST_F(AppActions, SortKeysKeepTheCurrentFile) {
  const fs::path f = folder_with({"a.png", "b.png", "c.png"}, 0);
  key(Key::O);
  EXPECT_TRUE(app.descending);
  EXPECT_EQ(app.files.front(), f / "c.png");
  EXPECT_EQ(current_name(), "a.png");
  key(Key::O);
  EXPECT_EQ(app.sort_by, SortBy::CreationDate);
  EXPECT_FALSE(app.descending);
  key(Key::O, {.shift = true});
  EXPECT_EQ(app.sort_by, SortBy::CreationDate);
  EXPECT_TRUE(app.descending);
  EXPECT_EQ(toast(), "Sort: Creation Date (Newest first)");
  EXPECT_EQ(current_name(), "a.png");
  act({AppAction::SetSort, 0, 0, 1});
  EXPECT_EQ(app.files.back(), f / "c.png");
  EXPECT_EQ(current_name(), "a.png");
}

TEST_F(AppActions, StarKeysAndTheStarredFilter) {
  const fs::path f = folder_with({"a.png", "b.png", "c.png"}, 1);
  // Toasts are read in the frame of the action: the empty files fail to decode later.
  shell.text("*");
  shell.frame(app);
  EXPECT_TRUE(is_starred(app.starred_names, f / "b.png"));
  EXPECT_EQ(toast(), "\u2605 Starred");

  // The keypad asterisk, read from the key state, with Ctrl held: the filter.
  shell.hold_modifiers({.ctrl = true});
  shell.set_keypad_multiply(true);
  shell.frame(app);
  EXPECT_EQ(toast(), "\u2605 Starred filter: ON (1)");
  shell.frame(app);  // still held: no second toggle
  EXPECT_TRUE(app.filter_starred);
  EXPECT_EQ(app.files, std::vector<fs::path>{f / "b.png"});
  shell.set_keypad_multiply(false);
  shell.hold_modifiers({});
  shell.frame(app);

  shell.set_keypad_multiply(true);  // without Ctrl: unstars, and the filter leaves nothing
  shell.frame(app);
  EXPECT_TRUE(app.files.empty());
  EXPECT_FALSE(app.current);
  EXPECT_EQ(toast(), "\u2605 Starred filter: ON (0)");
  shell.set_keypad_multiply(false);
  shell.frame(app);

  key(Key::Num8, {.ctrl = true});
  EXPECT_EQ(toast(), "\u2606 Starred filter: OFF");
  EXPECT_FALSE(app.filter_starred);
  EXPECT_EQ(app.files.size(), 3u);
  EXPECT_EQ(current_name(), "a.png");  // no current file was left: the first
}

TEST_F(AppActions, QuitSavesTheFolderAndTheGeometryAndClosesTheWindow) {
  const fs::path f = folder_with({"a.png", "b.png"}, 1);
  app.starred_names = {"a.png"};
  app.view_mode = ViewMode::Grid;
  app.window_geometry = WindowConfig{10, 20, 800, 600};
  app.window_dirty = true;
  shell.tap(Key::Q);
  shell.frame(app);
  EXPECT_EQ(sent<viewport::Close>(shell.commands()).size(), 1u);
  EXPECT_FALSE(app.window_dirty);
  const auto saved = load_folder_config(f);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->last_opened_file, "b.png");
  EXPECT_EQ(saved->view_mode, ViewMode::Grid);  // Q quits from the grid too
  EXPECT_EQ(saved->starred, (decltype(saved->starred){"a.png"}));
}

TEST_F(AppActions, RegistrationTellsItsOutcome) {
  TempDir store;
  // Whatever the desktop is told lands here too.
  shell::ScopedEnv data_home("XDG_DATA_HOME", (store.path() / "data").c_str());
  shell::ScopedEnv config_home("XDG_CONFIG_HOME", (store.path() / "config").c_str());
  registry::set_store_folder(store.path());
  act({AppAction::RegisterFileTypes, 0, 0, 1});
  registry::set_store_folder(std::nullopt);
  ASSERT_TRUE(app.viewer.toast);
  EXPECT_EQ(app.viewer.toast->seconds, 3.5f);
  EXPECT_FALSE(toast().starts_with("Error: ")) << toast();

  set_read_only(store.path(), true);
  registry::set_store_folder(store.path() / "sub");
  act({AppAction::RegisterFileTypes, 0, 0, 1});
  registry::set_store_folder(std::nullopt);
  set_read_only(store.path(), false);
  EXPECT_TRUE(toast().starts_with("Error: ")) << toast();
}

}  // namespace
}  // namespace kavlo
