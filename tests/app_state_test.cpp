// The App's own operations on its lists, maps and settings, without drawing.
#include <gtest/gtest.h>

#include <fstream>

#include "app.h"
#include "platform/shell/headless.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Fixture of an App opened with no path and no start-up decode, driven by a headless shell without
// drawing; the members are built in the order declared, so `ui` exists before `app` is constructed
// from it.
struct AppState : testing::Test {
  TempDir dir;
  HeadlessShell shell;
  UiContext ui = shell.ui();
  App app{std::nullopt, false, ui, std::nullopt, std::nullopt};

  // Points the App's geometry_file into the test's temporary directory.
  AppState() { app.geometry_file = dir.path() / "kavlo.conf"; }

  // A folder of empty files with these names, listed in this order and shown at `index`.
  fs::path folder_with(const std::vector<std::string>& names, std::size_t index = 0) {
    // Every call uses the same folder `f`: files an earlier call wrote there stay on disk, while
    // the App's lists are rebuilt from `names` alone.
    const fs::path folder = dir.path() / "f";
    fs::create_directories(folder);
    app.files.clear();
    for (const auto& n : names) {
      // Each file gets one byte, so it exists on disk for the App's checks against the folder.
      std::ofstream(folder / n) << "x";
      app.files.push_back(folder / n);
    }
    // The unfiltered list starts equal to the shown one, as with no filter on.
    app.all_files = app.files;
    app.folder = folder;
    // The index is not checked against the list, so a caller may pass one past the end.
    app.index = index;
    return folder;
  }
  // An empty string when no toast is up, so tests can compare text without checking the optional
  // first.
  std::string toast() const { return app.viewer.toast ? app.viewer.toast->text : ""; }
};

TEST_F(AppState, RememberViewStateKeepsOneEntryPerName) {
  const fs::path f = folder_with({"a.jpg", "A.jpg"});
  // f/sub/../a.jpg names the same file as f/a.jpg, so remembering a.jpg's state replaces this
  // entry: three entries stay, a.jpg at 1.5, A.jpg at 3.0, b.jpg at 2.0.
  app.view_states[f / "sub" / ".." / "a.jpg"] = ViewState{5.0f, 0, 0, false};  // saved as a.jpg too
  app.view_states[f / "A.jpg"] = ViewState{3.0f, 0, 0, false};                 // another file
  app.view_states[f / "b.jpg"] = ViewState{2.0f, 0, 0, false};
  app.viewer.zoom = 1.5f;
  app.viewer.fit = false;
  app.remember_view_state();
  EXPECT_EQ(app.view_states.size(), 3u);
  EXPECT_FLOAT_EQ(app.view_states.at(f / "a.jpg").zoom, 1.5f);
  EXPECT_FLOAT_EQ(app.view_states.at(f / "A.jpg").zoom, 3.0f);

  // With fit_to_window set the zoom of 4.0 is not taken, and a.jpg keeps its 1.5.
  app.viewer.fit_to_window = true;  // nothing recorded, nothing removed
  app.viewer.zoom = 4.0f;
  app.remember_view_state();
  EXPECT_FLOAT_EQ(app.view_states.at(f / "a.jpg").zoom, 1.5f);
}

TEST_F(AppState, RotationsAndViewStatesBelongToTheirOwnFileOnly) {
  // Names differ only in case here, and "a\\b.jpg" is one file name with a backslash in it, apart
  // from the file b.jpg in the subfolder a.
  const fs::path f = folder_with({"img.jpg", "IMG.jpg", "a\\b.jpg"});
  fs::create_directory(f / "a");
  std::ofstream(f / "a" / "b.jpg") << "x";
  app.rotations[f / "IMG.jpg"] = 90;
  app.rotations[f / "a\\b.jpg"] = 180;
  app.view_states[f / "img.jpg"] = ViewState{2.0f, 0, 0, false};
  EXPECT_EQ(app.rotation_for(f / "IMG.jpg"), 90);
  // A "." step between folder and name still finds the rotation of IMG.jpg.
  EXPECT_EQ(app.rotation_for(f / "." / "IMG.jpg"), 90);
  EXPECT_EQ(app.rotation_for(f / "img.jpg"), 0);
  EXPECT_EQ(app.rotation_for(f / "a" / "b.jpg"), 0);
  EXPECT_EQ(app.rotation_for(f / "a\\b.jpg"), 180);
  EXPECT_TRUE(app.view_state_for(f / "img.jpg"));
  EXPECT_FALSE(app.view_state_for(f / "IMG.jpg"));
}

TEST_F(AppState, StoredNamesThatReachOutsideTheFolderAreNotTaken) {
  // Such a name would be saved back under its last component: the state of another file.
  const fs::path f = folder_with({"a.jpg", "b.jpg"});
  fs::create_directory(f / "sub");
  std::ofstream(f / "sub" / "b.jpg") << "x";
  FolderConfig config;
  const ViewState zoomed{3.0f, 0, 0, false};
  // Of the four view states only "a.jpg" lies in the folder itself; the subfolder, parent and
  // absolute names are all dropped, leaving one entry.
  config.view_states = {{"sub/b.jpg", zoomed}, {"../f/b.jpg", zoomed}, {"/b.jpg", zoomed}, {"a.jpg", zoomed}};
  config.rotations = {{"sub/b.jpg", 90}, {"A.jpg", 180}};
  ASSERT_TRUE(save_folder_config(f, config));
  app.folder.reset();
  app.open_path(ui, f);
  EXPECT_EQ(app.view_states.size(), 1u);
  EXPECT_TRUE(app.view_state_for(f / "a.jpg"));
  EXPECT_EQ(app.rotation_for(f / "b.jpg"), 0);
  EXPECT_EQ(app.rotation_for(f / "a.jpg"), 0);  // stored for A.jpg, another name
}

TEST_F(AppState, SaveFolderStatePrunesVanishedFiles) {
  // Shown at index 1, so b.jpg is the file last opened and 1 the index saved.
  const fs::path f = folder_with({"a.jpg", "b.jpg", "gone.jpg"}, 1);
  std::ofstream(f / "unlisted.tga") << "x";
  // Kept are the names of files on disk in the folder, listed or not: b.jpg and unlisted.tga.
  // gone.jpg is removed below, never.jpg never existed, and A.JPG differs in case from a.jpg.
  app.starred_names = {"A.JPG", "b.jpg", "gone.jpg", "unlisted.tga", "never.jpg"};
  // Only b.jpg's 450 is saved, as it is and not reduced to 90: a.jpg's 360 is a whole number of
  // turns, gone.jpg is deleted, and a2.jpg is neither listed nor a file.
  app.rotations = {{f / "a.jpg", 360}, {f / "b.jpg", 450}, {f / "gone.jpg", 90}, {f / "a2.jpg", -720}};
  fs::remove(f / "gone.jpg");
  app.view_mode = ViewMode::Grid;  // the view state of the current file is not recorded
  app.save_folder_state();

  const auto saved = load_folder_config(f);
  ASSERT_TRUE(saved);
  // A.JPG names no file here: the listed a.jpg is another name.
  EXPECT_EQ(saved->starred, (decltype(saved->starred){"b.jpg", "unlisted.tga"}));
  EXPECT_EQ(saved->rotations.size(), 1u);
  EXPECT_EQ(saved->rotations.at("b.jpg"), 450);
  EXPECT_TRUE(saved->view_states.empty());
  EXPECT_EQ(saved->last_opened_file, "b.jpg");
  EXPECT_EQ(saved->last_index, 1u);
  EXPECT_EQ(saved->view_mode, ViewMode::Grid);
}

TEST_F(AppState, SaveFolderStateWritesNothingInReadOnlyFolder) {
  const fs::path f = folder_with({"a.jpg"});
  app.starred_names = {"a.jpg"};
  // The folder is made writable again before the check below.
  set_read_only(f, true);
  app.save_folder_state();
  set_read_only(f, false);
  EXPECT_FALSE(fs::exists(f / ".kavlu.conf"));
}

TEST_F(AppState, SetSortKeepsTheCurrentFileAndTellsTheSort) {
  const fs::path f = folder_with({"b.jpg", "a.jpg", "c.jpg"}, 0);
  // Descending by name gives c, b, a; b.jpg was at index 0 and is kept as current, now at index 1.
  app.set_sort(SortBy::Filename, true);
  EXPECT_EQ(app.files, (std::vector<fs::path>{f / "c.jpg", f / "b.jpg", f / "a.jpg"}));
  EXPECT_EQ(app.all_files, app.files);
  EXPECT_EQ(app.index, 1u);
  EXPECT_TRUE(app.viewer.descending_shown && app.grid.descending_shown);
  EXPECT_EQ(toast(), "Sort: Filename (Z \u2192 A)");

  app.files.clear();
  app.all_files.clear();
  // Cleared first, so the check below shows that a sort of an empty list leaves it unset.
  app.carousel_scroll_pending = false;
  app.set_sort(SortBy::CreationDate, false);
  EXPECT_EQ(app.sort_by, SortBy::CreationDate);
  EXPECT_EQ(app.grid.sort_by_shown, SortBy::CreationDate);
  EXPECT_FALSE(app.carousel_scroll_pending);
  EXPECT_EQ(toast(), "Sort: Creation Date (Oldest first)");
}

TEST_F(AppState, SortingUnderTheFilterKeepsTheCompleteList) {
  const fs::path f = folder_with({"b.jpg", "a.jpg", "c.jpg", "d.jpg"});
  app.filter_starred = true;
  // Under the filter the shown list is a subset of all_files, with index 0 on d.jpg.
  app.files = {f / "d.jpg", f / "b.jpg"};
  app.set_sort(SortBy::Filename, false);
  // The shown subset is sorted to b, d and the index follows d.jpg from 0 to 1, while all_files
  // keeps its four entries.
  EXPECT_EQ(app.files, (std::vector<fs::path>{f / "b.jpg", f / "d.jpg"}));
  EXPECT_EQ(app.all_files.size(), 4u);
  EXPECT_EQ(app.index, 1u);
}

TEST_F(AppState, StarredFilterNarrowsAndRestoresTheList) {
  const fs::path f = folder_with({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, 2);
  // No name is starred yet, so the filter empties the list, drops the current picture and counts
  // 0.
  app.set_starred_filter(true);
  EXPECT_TRUE(app.files.empty());
  EXPECT_FALSE(app.current);
  EXPECT_EQ(toast(), "\u2605 Starred filter: ON (0)");

  app.set_starred_filter(false);
  app.starred_names = {"b.jpg", "d.jpg"};
  app.index = 2;  // c.jpg: b and d are equally near, the earlier wins
  app.set_starred_filter(true);
  EXPECT_EQ(app.files, (std::vector<fs::path>{f / "b.jpg", f / "d.jpg"}));
  EXPECT_EQ(app.index, 0u);
  EXPECT_TRUE(app.viewer.filter_shown && app.grid.filter_shown);

  app.index = 1;
  // d.jpg leaves the filtered list on being unstarred, which leaves b.jpg alone and counts 1.
  app.toggle_star();  // unstarring d.jpg under the filter moves to b.jpg
  EXPECT_EQ(app.files, (std::vector<fs::path>{f / "b.jpg"}));
  EXPECT_EQ(toast(), "\u2605 Starred filter: ON (1)");

  // Turning the filter off restores all four files and keeps b.jpg current, at its place in the
  // full list.
  app.set_starred_filter(false);
  EXPECT_EQ(app.files.size(), 4u);
  EXPECT_EQ(app.files[app.index], f / "b.jpg");
  EXPECT_EQ(toast(), "\u2606 Starred filter: OFF");
}

TEST_F(AppState, ToggleStarOnEmptyListDoesNothing) {
  // With no files there is nothing to star, and no toast is shown.
  app.toggle_star();
  EXPECT_TRUE(app.starred_names.empty());
  EXPECT_FALSE(app.viewer.toast);
}

TEST_F(AppState, OpenedFileTakesFolderSettingsButNotItsFilterOrMode) {
  const fs::path f = folder_with({"a.jpg", "b.jpg"});
  FolderConfig config;
  config.filter_starred = true;
  config.view_mode = ViewMode::Grid;
  config.sort_by = SortBy::CreationDate;
  config.starred = {"b.jpg"};
  config.rotations = {{"a.jpg", 270}};
  ASSERT_TRUE(save_folder_config(f, config));
  app.folder.reset();
  // Opening a file takes the folder's sort, rotation and stars, but shows it maximized with no
  // filter, whatever the settings say.
  app.open_path(ui, f / "a.jpg");
  EXPECT_FALSE(app.filter_starred);
  EXPECT_EQ(app.view_mode, ViewMode::Maximized);
  EXPECT_EQ(app.sort_by, SortBy::CreationDate);
  EXPECT_EQ(app.viewer.rotation, 270);
  EXPECT_TRUE(is_starred(app.starred_names, f / "b.jpg"));
}

TEST_F(AppState, OpenedFolderAppliesSavedViewMode) {
  const fs::path f = folder_with({"a.jpg"});
  app.folder.reset();
  app.view_mode = ViewMode::Grid;  // no settings: mode and sort stay
  app.sort_by = SortBy::CreationDate;
  // No settings file exists yet, so the mode and sort set before opening stay.
  app.open_path(ui, f);
  EXPECT_EQ(app.view_mode, ViewMode::Grid);
  EXPECT_EQ(app.sort_by, SortBy::CreationDate);

  FolderConfig config;
  config.view_mode = ViewMode::Normal;
  ASSERT_TRUE(save_folder_config(f, config));
  app.view_mode = ViewMode::Maximized;
  app.folder.reset();
  shell.frame([](Frame&) {});  // start with an empty command list
  // The saved Normal mode ends fullscreen: open_path resets the count of fullscreen frames and its
  // last command is a Fullscreen with `on` false.
  app.open_path(ui, f);
  EXPECT_EQ(app.view_mode, ViewMode::Normal);
  EXPECT_EQ(app.fullscreen_frames, 0);
  ASSERT_FALSE(shell.commands().empty());
  const auto* off = std::get_if<viewport::Fullscreen>(&shell.commands().back());
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->on);
}

// Without a folder scanner no listing ever comes: the App says so instead of loading for good.
TEST_F(AppState, AScannerThatCannotStartIsShown) {
  const fs::path f = folder_with({"a.jpg", "b.jpg"});
  app.spawn_scanner = [](std::string, std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected("Resource temporarily unavailable");
  };
  const struct {
    fs::path path;
    std::vector<fs::path> files;
  } cases[] = {{f, {}}, {f / "a.jpg", {f / "a.jpg"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    app.viewer.toast.reset();
    app.open_path(ui, c.path);
    EXPECT_EQ(toast(), "Failed to spawn folder scanner thread: Resource temporarily unavailable");
    EXPECT_EQ(app.files, c.files);
    if (c.files.empty()) {
      // Only with nothing listed is the App checked not to be left loading.
      EXPECT_FALSE(app.loading);
    }
  }
}

TEST_F(AppState, NonexistentPathShowsTheStartScreen) {
  folder_with({"a.jpg"});
  app.folder.reset();
  // A path that does not exist leaves no folder open, an empty list and no load in progress.
  app.open_path(ui, dir.path() / "missing");
  EXPECT_FALSE(app.folder);
  EXPECT_TRUE(app.files.empty());
  EXPECT_FALSE(app.loading);
}

}  // namespace
}  // namespace kavlo
