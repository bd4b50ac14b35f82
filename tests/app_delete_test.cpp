// Deleting the current file and saving its orientation, on real files.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "app.h"
#include "platform/shell/headless.h"
#include "support/files.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// GLib reads the data folder once a process: the trash is the one of the run's own data folder
// (support/test_main.cpp), on the same volume as the test's files (a volume of the system's own,
// such as tmpfs, has no trash). What the test moved there is taken out again, so that the next
// test finds the trash as it was.
struct TrashHome {
  TempDir dir;
  ~TrashHome() { take_out(); }
  static fs::path trash() { return fs::path(g_get_user_data_dir()) / "Trash"; }
  fs::path trashed(const std::string& name) const { return trash() / "files" / name; }
  // The trash's entries of files that were in `dir`.
  void take_out() const {
    gchar* escaped = g_uri_escape_string(dir.path().c_str(), "/", false);  // as the trash writes it
    const std::string ours = std::string("Path=") + escaped + "/";
    g_free(escaped);
    std::vector<fs::path> infos;
    std::error_code ignored;
    for (const auto& info : fs::directory_iterator(trash() / "info", ignored)) {
      std::ifstream in(info.path());
      for (std::string line; std::getline(in, line);)
        if (line.starts_with(ours)) infos.push_back(info.path());
    }
    for (const fs::path& info : infos) {
      fs::remove_all(trash() / "files" / info.stem(), ignored);
      fs::remove(info, ignored);
    }
  }
};

struct AppFiles : testing::Test {
  TrashHome home;
  HeadlessShell shell;
  UiContext ui = shell.ui();
  App app{std::nullopt, false, ui, std::nullopt, std::nullopt};
  fs::path folder = home.dir.path() / "photos";

  // Copies of the fixture pictures, listed in this order and shown at `index`.
  void open_copies(const std::vector<std::string>& names, std::size_t index) {
    fs::create_directories(folder);
    app.files.clear();
    for (const auto& name : names) {
      fs::copy_file(fixture_dir() / "app" / "folder" / source_of(name), folder / name,
                    fs::copy_options::overwrite_existing);
      app.files.push_back(folder / name);
    }
    app.all_files = app.files;
    app.folder = folder;
    app.index = index;
  }
  static std::string source_of(const std::string& name) {
    return name.ends_with(".jpg") ? "c.jpg" : name.ends_with(".png") ? "a.png" : name;
  }

  // Everything the App and its loader hold about `path`, as if it had been shown and thumbnailed.
  void remember(const fs::path& path) {
    app.rotations[path] = 90;
    app.view_states[path] = ViewState{2.0f, 0, 0, false};
    app.loader.cache[normalize_path_string(path)] = CachedImage{std::make_shared<const LoadedImage>()};
    app.loader.in_flight.insert(path);
    app.loader.thumbs.insert_or_assign(path, ThumbSlot(ui.load_texture("thumb", 1, 1, std::vector<uint8_t>(4))));
  }
  bool remembered(const fs::path& path) const {
    return app.rotations.contains(path) || app.view_states.contains(path) || app.loader.cache.contains(path) ||
           app.loader.thumbs.contains(path);
  }
  void install_thumbnail_db(const fs::path& with_record) {
    auto db = ThumbCache::open(folder);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->put(with_record, RgbaImage{1, 1, {1, 2, 3, 255}}));
    app.loader.db->replace(std::move(db));
  }
  std::string stored_thumbnail_names() const {
    return run_process({"/usr/bin/sqlite3", (folder / ".kavlo_thumbs.db").string(),
                        "SELECT group_concat(key) FROM thumbnails_v2"})
        .out;
  }
  std::string toast() const { return app.viewer.toast ? app.viewer.toast->text : ""; }
  // Frames until the file on screen is there (generous: only a loader that never answers runs
  // into it).
  bool frames_until_shown() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      shell.frame(app);
      if (!app.loading && app.current) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  std::string exif_orientation(const fs::path& path) const {
    return run_process({"/usr/bin/exiftool", "-s3", "-n", "-Orientation", path.string()}).out;
  }
};

TEST_F(AppFiles, DeletingForgetsTheFileEverywhereAndShowsTheNext) {
  const struct {
    bool permanently;
    const char* message;
  } cases[] = {{true, "Permanently deleted: b.png"}, {false, "Moved to Trash: b.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    open_copies({"a.png", "b.png", "c.jpg"}, 1);
    const fs::path b = folder / "b.png";
    remember(b);
    ASSERT_NO_FATAL_FAILURE(install_thumbnail_db(b));
    app.starred_names = {"b.png", "a.png"};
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
    fs::remove_all(folder);
    open_copies(c.files, c.index);
    if (c.filter) {
      app.starred_names = {"a.png", "c.jpg"};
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
      app.set_starred_filter(false);
    }
    if (left.empty()) {
      EXPECT_FALSE(app.current);
      EXPECT_FALSE(app.texture);
      EXPECT_FALSE(app.loading);
    }
  }
}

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
    for (int i = 0; i < 500 && fs::remove_all(folder, busy) == static_cast<std::uintmax_t>(-1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(busy) << busy.message();
    open_copies({"a.png", "b.png", "c.jpg"}, 0);
    const fs::path b = folder / "b.png";
    app.open_path(ui, b);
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
    set_read_only(folder, true);
    app.delete_current(permanently);
    set_read_only(folder, false);
    EXPECT_TRUE(fs::exists(folder / "b.png"));
    EXPECT_TRUE(toast().starts_with("Delete failed: ")) << toast();
    EXPECT_GT(toast().size(), std::string("Delete failed: ").size());
    EXPECT_EQ(app.files.size(), 2u);
    EXPECT_EQ(app.index, 1u);
    EXPECT_TRUE(app.rotations.contains(folder / "b.png"));
  }
}

TEST_F(AppFiles, SavingTheOrientationWritesTheFileAndShowsItDecodedAgain) {
  const struct {
    const char* name;
    int32_t rotation;
    const char* orientation;  // as exiftool reads it back
    uint32_t width, height;   // of the picture decoded again
  } cases[] = {
      {"c.jpg", 90, "6\n", 100, 200},
      {"c.jpg", -90, "8\n", 100, 200},
      {"a.png", 450, "6\n", 300, 400},
      {"a.png", 180, "3\n", 400, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rotation));
    fs::remove_all(folder);
    open_copies({"x.png", c.name}, 1);
    const fs::path path = folder / c.name;
    remember(path);
    app.loader.in_flight.insert(path);
    ASSERT_NO_FATAL_FAILURE(install_thumbnail_db(path));
    app.viewer.rotation = c.rotation;

    app.save_orientation();

    EXPECT_EQ(exif_orientation(path), c.orientation);
    EXPECT_EQ(toast(), "Orientation saved losslessly");
    EXPECT_EQ(app.viewer.rotation, 0);
    EXPECT_FALSE(app.rotations.contains(path) || app.view_states.contains(path) || app.loader.cache.contains(path));
    EXPECT_TRUE(app.loader.in_flight.contains(path));  // asked of the active loader
    ASSERT_TRUE(app.loader.thumbs.contains(path));
    EXPECT_TRUE(std::holds_alternative<ThumbPending>(app.loader.thumbs.at(path)));  // asked for again
    // Rebuilt from the file, not taken from the record of the picture before the save.
    // (The filmstrip of the frames before asked for its neighbours' too, and for this file before
    // the save: that answer is of the old generation, which the App drops.)
    app.loader.send_thumbnail_requests();
    const auto current_answer = [&](const std::optional<ThumbResult>& t) {
      return t->path == path && t->generation == app.loader.generation_of(path);
    };
    auto thumb = app.loader.thumb_rx.recv();
    while (thumb && !current_answer(thumb)) thumb = app.loader.thumb_rx.recv();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->image.width > thumb->image.height, c.width > c.height);
    ASSERT_TRUE(frames_until_shown());
    EXPECT_EQ(app.current->width, c.width);
    EXPECT_EQ(app.current->height, c.height);
    app.loader.db->replace(std::nullopt);
  }
}

// A decode of the bytes before the save may still be on its way when the save is done: it
// neither comes on screen nor into the cache. The picture shown stays until the loader has
// decoded the saved file, so that the frame of the save decodes nothing.
TEST_F(AppFiles, ThePictureBeforeTheSaveStaysUntilTheSavedOneIsDecoded) {
  open_copies({"c.jpg"}, 0);
  const fs::path path = folder / "c.jpg";
  app.show_current();
  ASSERT_TRUE(frames_until_shown());
  ASSERT_EQ(app.current->width, 200u);
  // Decoded again as it is, its answer waiting to be taken when the save is done.
  app.loader.request_active(path);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    {
      std::lock_guard lock(app.loader.active->mutex);
      if (!app.loader.active->request && !app.loader.active->decoding) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the active loader never answered";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const SharedImage before = app.current;
  app.viewer.rotation = 90;

  app.save_orientation();
  EXPECT_EQ(app.current, before);
  EXPECT_TRUE(app.loading);

  ASSERT_TRUE(frames_until_shown());
  EXPECT_EQ(app.current->width, 100u);
  EXPECT_EQ(app.current->height, 200u);
  const SharedImage cached = app.loader.get_cached(path);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->width, 100u);
  EXPECT_EQ(app.viewer.picture_turn, 0);
}

TEST_F(AppFiles, ASaveThatCannotHappenTouchesNothing) {
  const struct {
    int32_t rotation;
    bool read_only;
    std::string message;
  } cases[] = {
      {0, false, "Image already in original orientation"},
      {-720, false, "Image already in original orientation"},
      {90, true, "Warning: File is write-protected (the file has no write permission)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(folder);
    open_copies({"c.jpg"}, 0);
    const fs::path path = folder / "c.jpg";
    const auto before = read_bytes(path);
    remember(path);
    if (c.read_only) fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    app.viewer.rotation = c.rotation;
    app.save_orientation();
    EXPECT_EQ(toast(), c.message);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(app.viewer.rotation, c.rotation);
    EXPECT_TRUE(app.rotations.contains(path));
    fs::permissions(path, fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace kavlo
