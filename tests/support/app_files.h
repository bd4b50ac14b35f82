#pragma once
// A headless App over copies of the fixture pictures, and the trash the tests' files go to.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "platform/shell/headless.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace kavlo {

// GLib reads the data folder once a process: the trash is the one of the run's own data folder
// (support/test_main.cpp), on the same volume as the test's files (a volume of the system's own,
// such as tmpfs, has no trash). What the test moved there is taken out again, so that the next
// test finds the trash as it was.
struct TrashHome {
  TempDir dir;
  ~TrashHome() { take_out(); }
  static std::filesystem::path trash() { return std::filesystem::path(g_get_user_data_dir()) / "Trash"; }
  std::filesystem::path trashed(const std::string& name) const { return trash() / "files" / name; }
  // The trash's entries of files that were in `dir`.
  void take_out() const {
    gchar* escaped = g_uri_escape_string(dir.path().c_str(), "/", false);  // as the trash writes it
    const std::string ours = std::string("Path=") + escaped + "/";
    g_free(escaped);
    std::vector<std::filesystem::path> infos;
    std::error_code ignored;
    for (const auto& info : std::filesystem::directory_iterator(trash() / "info", ignored)) {
      std::ifstream in(info.path());
      for (std::string line; std::getline(in, line);)
        if (line.starts_with(ours)) infos.push_back(info.path());
    }
    for (const std::filesystem::path& info : infos) {
      std::filesystem::remove_all(trash() / "files" / info.stem(), ignored);
      std::filesystem::remove(info, ignored);
    }
  }
};

struct AppFiles : testing::Test {
  TrashHome home;
  HeadlessShell shell;
  UiContext ui = shell.ui();
  App app{std::nullopt, false, ui, std::nullopt, std::nullopt};
  std::filesystem::path folder = home.dir.path() / "photos";

  AppFiles() { app.geometry_file = home.dir.path() / "kavlo.conf"; }

  // Copies of the fixture pictures, listed in this order and shown at `index`.
  void open_copies(const std::vector<std::string>& names, std::size_t index) {
    std::filesystem::create_directories(folder);
    app.files.clear();
    for (const auto& name : names) {
      std::filesystem::copy_file(fixture_dir() / "app" / "folder" / source_of(name), folder / name,
                                 std::filesystem::copy_options::overwrite_existing);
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
  void remember(const std::filesystem::path& path) {
    app.rotations[path] = 90;
    app.view_states[path] = ViewState{2.0f, 0, 0, false};
    app.loader.cache[normalize_path_string(path)] = CachedImage{std::make_shared<const LoadedImage>()};
    app.loader.in_flight.insert(path);
    app.loader.thumbs.insert_or_assign(path, ThumbSlot(ui.load_texture("thumb", 1, 1, std::vector<uint8_t>(4))));
  }
  bool remembered(const std::filesystem::path& path) const {
    return app.rotations.contains(path) || app.view_states.contains(path) || app.loader.cache.contains(path) ||
           app.loader.thumbs.contains(path);
  }
  void install_thumbnail_db(const std::filesystem::path& with_record) {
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
  // Frames of `of` until `done` holds (generous: only a worker that never answers runs into it).
  bool frames_until(const std::function<bool()>& done) { return frames_until(app, done); }
  bool frames_until(App& of, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      shell.frame(of);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  // Frames until the saves are answered and the file on screen is there.
  bool frames_until_shown() {
    return frames_until([&] { return app.saves_in_flight.empty() && !app.loading && app.current; });
  }
  // Whether the active loader has answered everything asked of it, within a generous limit.
  bool active_loader_answered() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(app.loader.active->mutex);
        if (!app.loader.active->request && !app.loader.active->decoding) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string exif_orientation(const std::filesystem::path& path) const {
    return run_process({"/usr/bin/exiftool", "-s3", "-n", "-Orientation", path.string()}).out;
  }
};

}  // namespace kavlo
