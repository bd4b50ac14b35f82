// Saving the on-screen rotation into the file, on real files: the outcome, and what the user
// can do while the saver thread writes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app.h"
#include "folder_config.h"
#include "image_orient.h"
#include "support/app_files.h"
#include "support/files.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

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
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rotation));
    // A folder of its own: the thumbnail loader may still be at the last case's file of the name.
    folder = home.dir.path() / ("photos-" + std::to_string(++n));
    open_copies({"x.png", c.name}, 1);
    const fs::path path = folder / c.name;
    remember(path);
    app.loader.in_flight.insert(path);
    ASSERT_NO_FATAL_FAILURE(install_thumbnail_db(path));
    app.viewer.rotation = c.rotation;

    app.save_orientation();
    app.finish_saves();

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
    const auto current_answer = [&](const std::optional<ThumbResult>& t) {
      return t && t->path == path && t->generation == app.loader.generation_of(path);
    };
    // Asked again until taken: the loader passes over a path whose earlier decode is on its way.
    std::optional<ThumbResult> thumb;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !current_answer(thumb) && std::chrono::steady_clock::now() < until;) {
      app.loader.request_thumbnail(path);
      app.loader.send_thumbnail_requests();
      thumb = app.loader.thumb_rx.try_recv();
      if (!thumb) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(current_answer(thumb));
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
  ASSERT_TRUE(active_loader_answered());
  const SharedImage before = app.current;
  app.viewer.rotation = 90;

  app.save_orientation();
  EXPECT_EQ(app.current, before);
  bool only_these = true;  // on screen: the picture before, then the saved one
  ASSERT_TRUE(frames_until([&] {
    only_these = only_these && (app.current == before || (app.current && app.current->width == 100));
    return app.saves_in_flight.empty() && !app.loading && app.current;
  }));
  EXPECT_TRUE(only_these);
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
    app.finish_saves();
    EXPECT_EQ(toast(), c.message);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(app.viewer.rotation, c.rotation);
    EXPECT_TRUE(app.rotations.contains(path));
    fs::permissions(path, fs::perms::owner_all);
  }
}

// Holds a save in its first write, the backup copy (the photo is untouched then), until let go,
// as a slow disk would; with `fail` that write then fails as a broken disk's does. After a
// generous time it lets go by itself and says so: a save made on the frame's own thread shows as
// a failure instead of a hang.
class HeldWriter : public FileWriter {
 public:
  explicit HeldWriter(bool fail = false) : fail_(fail) {}
  std::error_code write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    {
      std::unique_lock lock(mutex_);
      if (!entered_) {
        entered_ = true;
        changed_.notify_all();
        timed_out_ = !changed_.wait_for(lock, kLimit, [&] { return let_go_; });
        if (fail_) return std::make_error_code(std::errc::io_error);
      }
    }
    return FileWriter::write_at(fd, bytes, offset);
  }
  // Whether a save came to the write that is held.
  bool holding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return entered_; });
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }
  bool timed_out() {
    std::lock_guard lock(mutex_);
    return timed_out_;
  }

 private:
  static constexpr auto kLimit = std::chrono::seconds(30);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, let_go_ = false, timed_out_ = false;
  const bool fail_;
};

// c.jpg (200 x 100) on screen between two others, turned by R and saved with S, its save held.
struct AppSaves : AppFiles {
  std::shared_ptr<HeldWriter> writer = std::make_shared<HeldWriter>();
  fs::path photo = folder / "c.jpg";
  std::vector<uint8_t> original;

  // Each case of a table has a folder of its own: nothing the App holds of the last one applies.
  void next_case(bool failing = false) {
    writer = std::make_shared<HeldWriter>(failing);
    folder = home.dir.path() / ("photos-" + std::to_string(++cases_));
    photo = folder / "c.jpg";
    app.rotations.clear();  // saved by name: the last folder's c.jpg would stand for this one's
  }
  void press(Key key, Modifiers modifiers = {}) {
    shell.tap(key, modifiers);
    shell.frames([&](Frame& f) { app.update(f); });
  }
  void start_held_save() {
    open_copies({"a.png", "c.jpg", "e.png"}, 1);
    original = read_bytes(photo);
    app.show_current();
    ASSERT_TRUE(frames_until_shown());
    app.save_writer = writer;
    press(Key::R);
    press(Key::S);
    ASSERT_TRUE(writer->holding());
  }
  bool answered() {
    return frames_until([&] { return app.saves_in_flight.empty(); });
  }
  bool backup_left() const {
    return fs::exists(folder / ".c.jpg.kavlo-backup") || fs::exists(folder / ".c.jpg.kavlo-backup.tmp");
  }
  std::optional<int32_t> saved_rotation() const {
    const auto config = load_folder_config(folder);
    if (!config || !config->rotations.contains("c.jpg")) return std::nullopt;
    return config->rotations.at("c.jpg");
  }
  std::string current_name() const { return app.current ? app.current->path.filename().string() : ""; }
  int cases_ = 0;
};

TEST_F(AppSaves, FramesGoOnWhileTheSaverWritesAndItsAnswerComesInALaterFrame) {
  ASSERT_NO_FATAL_FAILURE(start_held_save());
  const SharedImage before = app.current;
  for (int i = 0; i < 5; ++i) shell.frame(app);
  // The turn is on screen, drawn from the picture decoded before; nothing is said yet.
  EXPECT_EQ(app.current, before);
  EXPECT_EQ(app.viewer.rotation, 90);
  EXPECT_EQ(app.viewer.picture_turn, 0);
  EXPECT_NE(toast(), "Orientation saved losslessly");
  EXPECT_EQ(read_bytes(photo), original);

  writer->let_go();
  // Every frame shows the picture turned: the one before by the turn saved, then the saved one.
  bool turned = true;
  ASSERT_TRUE(frames_until([&] {
    const int32_t turn = app.viewer.rotation + app.viewer.picture_turn;
    turned = turned && (app.current == before ? turn == 90 : app.current && app.current->width == 100 && turn == 0);
    return app.saves_in_flight.empty() && !app.loading && app.current;
  }));
  EXPECT_TRUE(turned);
  EXPECT_FALSE(writer->timed_out()) << "the save held up a frame";
  EXPECT_EQ(toast(), "Orientation saved losslessly");
  EXPECT_EQ(exif_orientation(photo), "6\n");
  EXPECT_FALSE(backup_left());
  EXPECT_EQ(app.current->width, 100u);
  EXPECT_EQ(app.current->height, 200u);
  EXPECT_FALSE(app.rotations.contains(photo));
}

// While the save is held the user goes on; once it is done, the file holds the turns saved, and
// the view keeps what was turned since.
TEST_F(AppSaves, WhatTheUserDoesWhileTheSaveRuns) {
  const struct {
    const char* name;
    std::function<void(AppSaves&)> meanwhile;
    const char* toast;        // once every save is answered
    const char* orientation;  // of the file then
    int32_t rotation_left;    // c.jpg's rotation on screen once it is shown again
  } cases[] = {
      {"steps to the next file", [](AppSaves& t) { t.press(Key::ArrowRight); }, "Orientation saved losslessly", "6\n",
       0},
      {"turns and saves again", [](AppSaves& t) { t.press(Key::R), t.press(Key::S); }, "Orientation saved losslessly",
       "3\n", 0},
      {"saves again without a turn", [](AppSaves& t) { t.press(Key::S); }, "Orientation saved losslessly", "6\n", 0},
      {"turns back", [](AppSaves& t) { t.press(Key::L); }, "Orientation saved losslessly", "6\n", -90},
      {"turns again, steps away and back",
       [](AppSaves& t) { t.press(Key::R), t.press(Key::ArrowRight), t.press(Key::ArrowLeft); },
       "Orientation saved losslessly", "6\n", 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    ASSERT_NO_FATAL_FAILURE(start_held_save());
    c.meanwhile(*this);
    writer->let_go();
    ASSERT_TRUE(answered());
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(exif_orientation(photo), c.orientation);
    EXPECT_FALSE(backup_left());
    if (app.index != 1) press(Key::ArrowLeft);
    ASSERT_TRUE(frames_until_shown());
    EXPECT_EQ(current_name(), "c.jpg");
    EXPECT_EQ(app.viewer.rotation, c.rotation_left);
    EXPECT_EQ(app.viewer.picture_turn, 0);  // the file decoded again shows its turn itself
    // What the folder keeps is only the turn the file did not take.
    app.save_folder_state();
    EXPECT_EQ(saved_rotation().value_or(0), c.rotation_left);
  }
}

TEST_F(AppSaves, SavingAgainWithoutATurnSaysSoAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start_held_save());
  press(Key::S);
  EXPECT_EQ(toast(), "Image already in original orientation");
  EXPECT_EQ(app.saves_in_flight.size(), 1u);
  writer->let_go();
  ASSERT_TRUE(answered());
}

// A file deleted while it is saved stays deleted, whole wherever it went, and its save says nothing.
TEST_F(AppSaves, DeletingTheFileWhileItIsSaved) {
  for (const bool permanently : {true, false}) {
    SCOPED_TRACE(permanently);
    next_case();
    ASSERT_NO_FATAL_FAILURE(start_held_save());
    press(Key::Delete, {.shift = permanently});
    const std::string said = toast();
    writer->let_go();
    ASSERT_TRUE(answered());
    EXPECT_EQ(toast(), said);
    EXPECT_TRUE(said.ends_with(": c.jpg")) << said;
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_FALSE(backup_left());
    if (!permanently) {
      const fs::path trashed = home.trashed("c.jpg");
      EXPECT_TRUE(read_bytes(trashed) == original || exif_orientation(trashed) == "6\n");
      home.take_out();
    }
    EXPECT_EQ(app.files, (std::vector<fs::path>{folder / "a.png", folder / "e.png"}));
    ASSERT_TRUE(frames_until_shown());
    EXPECT_EQ(current_name(), "e.png");
  }
}

// The folder's settings written as another one is opened leave out the turn on its way into the
// file, which would be turned twice on the next visit.
TEST_F(AppSaves, OpeningAnotherFolderWhileASaveRuns) {
  ASSERT_NO_FATAL_FAILURE(start_held_save());
  const fs::path other = home.dir.path() / "other";
  fs::create_directories(other);
  fs::copy_file(fixture_dir() / "app" / "folder" / "a.png", other / "a.png");
  app.open_path(ui, other);
  EXPECT_EQ(saved_rotation(), std::nullopt);
  writer->let_go();
  ASSERT_TRUE(answered());
  EXPECT_EQ(toast(), "Orientation saved losslessly");
  EXPECT_EQ(exif_orientation(photo), "6\n");

  app.open_path(ui, folder);  // back: the turn is the file's alone
  ASSERT_TRUE(frames_until([&] { return app.files.size() == 3; }));
  EXPECT_EQ(app.rotation_for(photo), 0);
}

// A failed save leaves its turn on screen, unsaved, also when the user has moved on.
TEST_F(AppSaves, AFailedSaveKeepsTheTurnWhereverTheUserWent) {
  writer = std::make_shared<HeldWriter>(true);
  ASSERT_NO_FATAL_FAILURE(start_held_save());
  press(Key::ArrowRight);
  writer->let_go();
  ASSERT_TRUE(answered());
  EXPECT_EQ(toast(), "Warning: Failed to overwrite file: Input/output error");
  EXPECT_EQ(read_bytes(photo), original);
  EXPECT_FALSE(backup_left());
  EXPECT_EQ(app.rotation_for(photo), 90);
  press(Key::ArrowLeft);
  ASSERT_TRUE(frames_until_shown());
  EXPECT_EQ(app.viewer.rotation, 90);
  app.save_folder_state();
  EXPECT_EQ(saved_rotation(), 90);
}

// A decode of the file made while the saver writes it may be of half-written bytes: it is
// dropped, and the file decoded again once the save is done.
TEST_F(AppSaves, APictureReadWhileItIsSavedIsReadAgainAfterwards) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the save fails" : "the save succeeds");
    next_case(fails);
    ASSERT_NO_FATAL_FAILURE(start_held_save());
    app.loader.cache.clear();
    app.show_current();
    ASSERT_TRUE(active_loader_answered());
    shell.frame(app);
    EXPECT_FALSE(app.current);
    EXPECT_TRUE(app.loading);
    writer->let_go();
    ASSERT_TRUE(frames_until_shown());
    EXPECT_EQ(app.current->width, fails ? 200u : 100u);
    EXPECT_EQ(app.viewer.rotation, fails ? 90 : 0);
  }
}

// So is the start-up decode of the file, when it comes while the file is saved.
TEST_F(AppSaves, AStartUpDecodeThatComesWhileTheFileIsSavedIsDropped) {
  open_copies({"c.jpg"}, 0);
  auto [tx, rx] = make_channel<EarlyLoadResult>();
  App started{photo, false, ui, std::nullopt, std::move(rx)};
  started.exit_after_quit = false;
  started.save_writer = writer;
  started.viewer.rotation = 90;
  started.save_orientation();
  ASSERT_TRUE(writer->holding());
  ASSERT_TRUE(tx.send(EarlyLoadResult{photo, load_full(photo)}));
  shell.frame(started);
  EXPECT_FALSE(started.early_rx);
  EXPECT_FALSE(started.current);
  writer->let_go();
  ASSERT_TRUE(frames_until(started, [&] { return started.saves_in_flight.empty() && started.current; }));
  EXPECT_EQ(started.current->width, 100u);
  EXPECT_EQ(started.current->height, 200u);
}

// Every way the program ends waits for the save under way: the file is never left half written,
// and the folder keeps no turn the file took.
TEST_F(AppSaves, TheProgramEndsOnlyOnceTheSaveIsDone) {
  const struct {
    const char* name;
    std::function<void(AppSaves&)> end;
  } cases[] = {
      {"Q", [](AppSaves& t) { t.press(Key::Q); }},
      {"the window closed", [](AppSaves& t) { t.shell.request_close(), t.shell.frame(t.app); }},
      {"the display lost", [](AppSaves& t) { t.app.save_state(); }},
  };
  app.exit_after_quit = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    ASSERT_NO_FATAL_FAILURE(start_held_save());
    std::jthread release([w = writer] { w->let_go(); });
    c.end(*this);
    EXPECT_TRUE(app.saves_in_flight.empty());
    EXPECT_EQ(exif_orientation(photo), "6\n");
    EXPECT_FALSE(backup_left());
    EXPECT_EQ(saved_rotation(), std::nullopt);
    EXPECT_EQ(toast(), "Orientation saved losslessly");
  }
}

}  // namespace
}  // namespace kavlo
