// Deleting the current file, on real files.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app.h"
#include "platform/shell/headless.h"
#include "support/app_files.h"
#include "support/files.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Each case deletes b.png, the middle of three files. The case ends by clearing the loader's
// database and calling home.take_out, so the second case starts from the same state as the first.
TEST_F(AppFiles, DeletingForgetsTheFileEverywhereAndShowsTheNext) {
  const struct {
    bool permanently;
    const char* message;
  } cases[] = {{true, "Permanently deleted: b.png"}, {false, "Moved to Trash: b.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // With index 1, b.png is current. After the delete, index 1 points at c.jpg, the file that
    // followed it.
    open_copies({"a.png", "b.png", "c.jpg"}, 1);
    const fs::path b = folder / "b.png";
    remember(b);
    ASSERT_NO_FATAL_FAILURE(install_thumbnail_db(b));
    // Both names are starred so that the check below shows only the deleted file's star is
    // dropped.
    app.starred_names = {"b.png", "a.png"};
    // Cleared here, so the check at the end proves that the delete itself asks both views to
    // scroll again.
    app.carousel_scroll_pending = app.grid.scroll_pending = false;

    app.delete_current(c.permanently);

    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(fs::exists(home.trashed("b.png")), !c.permanently);
    EXPECT_EQ(toast(), c.message);
    EXPECT_EQ(app.files, (std::vector<fs::path>{folder / "a.png", folder / "c.jpg"}));
    EXPECT_EQ(app.all_files, app.files);
    EXPECT_EQ(app.index, 1u);
    EXPECT_TRUE(app.loading || app.current);  // c.jpg is on its way
    EXPECT_FALSE(remembered(b));
    EXPECT_FALSE(app.loader.in_flight.contains(b));
    EXPECT_EQ(stored_thumbnail_names(), "\n");
    EXPECT_EQ(app.starred_names, StarredNames{"a.png"});
    EXPECT_TRUE(app.carousel_scroll_pending && app.grid.scroll_pending);
    app.loader.db->replace(std::nullopt);
    home.take_out();
  }
}

// The deleted file is at the end or is the only one. A name that is not valid UTF-8 is reported as
// "image". Under the starred filter, files holds only starred names while all_files keeps every
// file that is left.
TEST_F(AppFiles, DeletingAtTheEdgesOfTheList) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::size_t index;
    bool filter;
    std::vector<std::string> left;  // files afterwards
    std::size_t new_index;
    std::string message;
  } cases[] = {
      {"the last file", {"a.png", "b.png", "c.jpg"}, 2, false, {"a.png", "b.png"}, 1, "Permanently deleted: c.jpg"},
      {"the only file", {"a.png"}, 0, false, {}, 0, "Permanently deleted: a.png"},
      {"a name that is no text", {"a.png", "\xff\xfe.png"}, 1, false, {"a.png"}, 0, "Permanently deleted: image"},
      {"under the starred filter", {"a.png", "b.png", "c.jpg"}, 0, true, {"c.jpg"}, 0, "Permanently deleted: a.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the folder from nothing, since the cases leave different files behind.
    fs::remove_all(folder);
    open_copies(c.files, c.index);
    if (c.filter) {
      app.starred_names = {"a.png", "c.jpg"};
      // The filter narrows files to a.png and c.jpg, so index 0 is a.png. The assert checks this
      // before the delete.
      app.set_starred_filter(true);
      ASSERT_EQ(app.files.size(), 2u);
    }
    app.delete_current(true);
    std::vector<fs::path> left;
    for (const auto& name : c.left) left.push_back(folder / name);
    EXPECT_EQ(app.files, left);
    EXPECT_EQ(app.index, c.new_index);
    EXPECT_EQ(toast(), c.message);
    if (c.filter) {
      EXPECT_EQ(app.all_files, (std::vector<fs::path>{folder / "b.png", folder / "c.jpg"}));
      EXPECT_EQ(app.starred_names, StarredNames{"c.jpg"});
      // The filter is switched off so the next case does not start filtered.
      app.set_starred_filter(false);
    }
    // With no file left, nothing may stay loaded or on screen.
    if (left.empty()) {
      EXPECT_FALSE(app.current);
      EXPECT_FALSE(app.texture);
      EXPECT_FALSE(app.loading);
    }
  }
}

// A file removed outside the app still counts as deleted: the toast names it and does not report a
// failure.
TEST_F(AppFiles, AFileAlreadyGoneIsTakenOutOfTheLists) {
  for (const bool permanently : {true, false}) {
    open_copies({"a.png", "b.png"}, 0);
    fs::remove(folder / "a.png");
    app.delete_current(permanently);
    EXPECT_EQ(app.files, std::vector<fs::path>{folder / "b.png"});
    EXPECT_TRUE(toast().ends_with(": a.png")) << toast();
    EXPECT_FALSE(toast().starts_with("Delete failed")) << toast();
  }
}

// Opening one file shows it before its folder is listed; a listing made before a delete of that
// file arrives after it and must not bring the file back.
TEST_F(AppFiles, AListingMadeBeforeADeleteLeavesTheFileDeleted) {
  for (const bool permanently : {true, false}) {
    SCOPED_TRACE(permanently);
    // The last case's scanner may still be writing the folder's thumbnail database.
    std::error_code busy;
    // remove_all returns uintmax_t(-1) on error. The loop retries up to 500 times, 10 ms apart,
    // and busy keeps the last error for the assert.
    for (int i = 0; i < 500 && fs::remove_all(folder, busy) == static_cast<std::uintmax_t>(-1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(busy) << busy.message();
    open_copies({"a.png", "b.png", "c.jpg"}, 0);
    const fs::path b = folder / "b.png";
    app.open_path(ui, b);
    // This listing carries the app's current scan_generation, so it is not dropped as stale. It
    // still names b.png, because it was made before the delete.
    ScanResult listed_before{scan_folder(folder, SortBy::Filename, false), folder, std::nullopt, app.scan_generation,
                             1};

    app.delete_current(permanently);
    ASSERT_TRUE(app.scan_tx.send(std::move(listed_before)));
    // Its own scanner's listing comes too, made before the delete or after it.
    for (int i = 0; i < 400 && !(app.files.size() == 2 && app.current); ++i) {
      shell.frame(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    EXPECT_EQ(app.files, (std::vector<fs::path>{folder / "a.png", folder / "c.jpg"}));
    EXPECT_EQ(app.all_files, app.files);
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->path, folder / "c.jpg");  // the file after the deleted one
    EXPECT_FALSE(toast().starts_with("Failed to load")) << toast();
    EXPECT_FALSE(fs::exists(b));
    app.loader.db->replace(std::nullopt);
    home.take_out();
  }
}

TEST_F(AppFiles, AFailedDeleteChangesNothing) {
  for (const bool permanently : {true, false}) {
    SCOPED_TRACE(permanently);
    open_copies({"a.png", "b.png"}, 1);
    remember(folder / "b.png");
    // A read-only folder makes the removal fail. It is made writable again right away so later
    // cases can change the folder.
    set_read_only(folder, true);
    app.delete_current(permanently);
    set_read_only(folder, false);
    EXPECT_TRUE(fs::exists(folder / "b.png"));
    EXPECT_TRUE(toast().starts_with("Delete failed: ")) << toast();
    EXPECT_GT(toast().size(), std::string("Delete failed: ").size());
    EXPECT_EQ(app.files.size(), 2u);
    EXPECT_EQ(app.index, 1u);
    // The rotation entry added by remember survives, so a failed delete forgets nothing about the
    // file.
    EXPECT_TRUE(app.rotations.contains(folder / "b.png"));
  }
}

}  // namespace
}  // namespace kavlo
