// The application driven frame by frame in the windowless shell, with the real loader threads.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ranges>
#include <span>
#include <thread>

#include "app.h"
#include "base/utf8.h"
#include "platform/shell/fonts.h"
#include "platform/shell/headless.h"
#include "screen_copy.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of the fixture pictures for each test: opening another path saves the folder's state.
fs::path copy_fixture(const TempDir& dir) {
  const fs::path folder = dir.path() / "photos";
  fs::copy(fixture_dir() / "app" / "folder", folder);
  return folder;
}

// Runs frames until `done` holds. The workers answer within a few frames; the limit is for a
// machine under heavy load, so that only a worker that never answers runs into it.
template <typename Pred>
bool pump(HeadlessShell& shell, App& app, Pred done) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    shell.frame(app);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool has_type(const std::vector<ViewportCommand>& commands, bool fullscreen_on) {
  for (const auto& c : commands) {
    if (const auto* f = std::get_if<viewport::Fullscreen>(&c); f && f->on == fullscreen_on) return true;
  }
  return false;
}

struct AppFixture : testing::Test {
  TempDir dir;
  fs::path folder = copy_fixture(dir);
  HeadlessShell shell;
  UiContext ui = shell.ui();
  std::unique_ptr<App> make(std::optional<fs::path> path = std::nullopt,
                            std::optional<Receiver<EarlyLoadResult>> early = std::nullopt) {
    auto app = std::make_unique<App>(std::move(path), false, ui, std::nullopt, std::move(early));
    app->exit_after_quit = false;
    app->geometry_file = dir.path() / "kavlo.conf";
    return app;
  }
};

TEST_F(AppFixture, OpeningFolderShowsChosenFileOnceScanned) {
  auto app = make(folder);
  EXPECT_TRUE(app->loading);
  EXPECT_TRUE(app->files.empty());
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current != nullptr; }));
  ASSERT_EQ(app->files.size(), 4u);  // notes.txt is not listed
  EXPECT_EQ(app->files[0].filename(), "a.png");
  EXPECT_EQ(app->current->width, 400u);
  EXPECT_FALSE(app->loading);
  EXPECT_TRUE(app->texture);
  shell.frame(*app);
  EXPECT_TRUE(shell.drew_texture(app->texture.id()));
}

TEST_F(AppFixture, ScanResultOfOlderGenerationChangesNothing) {
  auto app = make();
  const auto stale = app->scan_generation;
  ++app->scan_generation;
  EXPECT_TRUE(app->scan_tx.send(ScanResult{{folder / "a.png"}, folder, std::nullopt, stale, 0}));
  shell.frame(*app);
  EXPECT_TRUE(app->files.empty());
  EXPECT_FALSE(app->folder);

  EXPECT_TRUE(app->scan_tx.send(
      ScanResult{{folder / "b.png", folder / "a.png"}, folder, std::nullopt, app->scan_generation, 0}));
  shell.frame(*app);
  ASSERT_EQ(app->files.size(), 2u);
  EXPECT_EQ(app->files[0].filename(), "a.png");           // re-sorted by the current sort
  EXPECT_EQ(app->files[app->index].filename(), "b.png");  // the scan's choice follows the sort
}

TEST_F(AppFixture, ScanForOpenedFileKeepsItOnScreen) {
  auto app = make(folder / "c.jpg");
  EXPECT_EQ(app->view_mode, ViewMode::Maximized);
  EXPECT_TRUE(has_type(shell.commands(), true));
  ASSERT_EQ(app->files.size(), 1u);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current && app->files.size() == 4; }));
  EXPECT_EQ(app->files[app->index].filename(), "c.jpg");
  EXPECT_EQ(app->index, 2u);
  EXPECT_EQ(app->current->width, 200u);
}

TEST_F(AppFixture, ResultForFileLeftBehindIsOnlyCachedThenShownAtOnce) {
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current != nullptr; }));
  shell.frame([&](Frame& f) { app->carry_out(f, {AppAction::Next, 0, 0, 1}); });
  ASSERT_EQ(app->files[app->index].filename(), "b.png");
  // A decode of c.jpg asked for earlier arrives while b.png is current.
  const fs::path c = app->files[2];
  app->loader.request_active(c);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->loader.get_cached(c) != nullptr; }));
  EXPECT_EQ(app->files[app->index].filename(), "b.png");
  if (app->current) {
    EXPECT_EQ(app->current->width, 300u);
  }

  shell.frame([&](Frame& f) { app->carry_out(f, {AppAction::Next, 0, 0, 1}); });
  ASSERT_TRUE(app->current);  // no new decode needed
  EXPECT_EQ(app->current->width, 200u);
  EXPECT_FALSE(app->loading);
}

TEST_F(AppFixture, CorruptFileShowsFailureToast) {
  auto app = make(folder / "d_corrupt.jpg");
  ASSERT_TRUE(pump(shell, *app, [&] { return app->viewer.toast.has_value(); }));
  EXPECT_TRUE(app->viewer.toast->text.starts_with("Failed to load: ")) << app->viewer.toast->text;
  EXPECT_FALSE(app->loading);
  EXPECT_FALSE(app->current);
}

TEST_F(AppFixture, StartUpResultIsTakenInsteadOfAskingTheActiveLoader) {
  const fs::path a = folder / "a.png";
  {
    auto [tx, rx] = make_channel<EarlyLoadResult>();
    EXPECT_TRUE(tx.send(EarlyLoadResult{a, load_full(a)}));
    auto app = make(a, std::move(rx));
    EXPECT_FALSE(app->early_rx);
    ASSERT_TRUE(app->current);
    EXPECT_FALSE(app->loading);
    EXPECT_TRUE(app->loader.in_flight.empty());
    EXPECT_NE(app->loader.get_cached(a), nullptr);
  }
  {  // the result arrives after the window exists
    auto [tx, rx] = make_channel<EarlyLoadResult>();
    auto app = make(a, std::move(rx));
    EXPECT_TRUE(app->loading);
    EXPECT_TRUE(app->early_rx);
    EXPECT_TRUE(app->loader.in_flight.empty());
    // The folder's listing comes first: the file is not decoded a second time meanwhile.
    ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() > 1; }));
    EXPECT_TRUE(app->loader.in_flight.empty());
    EXPECT_TRUE(tx.send(EarlyLoadResult{a, std::unexpected(std::string("Image decode failed: broken"))}));
    shell.frame(*app);
    EXPECT_FALSE(app->early_rx);
    EXPECT_FALSE(app->loading);
    ASSERT_TRUE(app->viewer.toast);
    EXPECT_EQ(app->viewer.toast->text, "Failed to load: Image decode failed: broken");
  }
}

TEST_F(AppFixture, FileOpenedDuringTheStartUpDecodeOfAnotherIsAskedForAtOnceAndOnce) {
  const fs::path a = folder / "a.png", b = folder / "b.png";
  auto [tx, rx] = make_channel<EarlyLoadResult>();
  auto app = make(a, std::move(rx));
  app->open_path(ui, b);  // dropped before the start-up decode of a.png was done
  EXPECT_FALSE(app->early_rx);
  EXPECT_TRUE(app->loader.in_flight.contains(b));
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current && app->current->width == 300; }));
  ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() > 1; }));
  // Comes late: the App let go of the queue, so it asks for nothing more.
  EXPECT_FALSE(tx.send(EarlyLoadResult{a, load_full(a)}));
  for (int i = 0; i < 5; ++i) shell.frame(*app);
  EXPECT_FALSE(app->loader.in_flight.contains(b));
  EXPECT_EQ(app->current->path, b);
}

// A first look as the start-up loader sends it: a 4 x 3 stand-in with the full picture's facts.
EarlyLoadResult first_look_of(const fs::path& file) {
  auto look = load_full(file);
  look->image = RgbaImage{4, 3, PixelBytes(4 * 3 * 4, 200)};
  return EarlyLoadResult{file, std::move(*look), true};
}

TEST_F(AppFixture, FirstLookIsShownUntilTheFullPictureReplacesIt) {
  const fs::path a = folder / "a.png";
  auto [tx, rx] = make_channel<EarlyLoadResult>();
  EXPECT_TRUE(tx.send(first_look_of(a)));
  auto app = make(a, std::move(rx));
  ASSERT_TRUE(app->current);
  EXPECT_EQ(app->current->image.width, 4u);
  EXPECT_EQ(app->current->width, 400u);  // laid out at the full picture's size
  EXPECT_TRUE(app->loading);
  EXPECT_TRUE(app->early_rx);
  EXPECT_EQ(app->loader.get_cached(a), nullptr);
  shell.frame(*app);
  EXPECT_TRUE(shell.drew_texture(app->texture.id()));
  // The listing arrives meanwhile: still no second decode of the file.
  ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() > 1; }));
  EXPECT_TRUE(app->loader.in_flight.empty());
  EXPECT_EQ(app->current->image.width, 4u);

  EXPECT_TRUE(tx.send(EarlyLoadResult{a, load_full(a)}));
  shell.frame(*app);
  ASSERT_TRUE(app->current);
  EXPECT_EQ(app->current->image.width, 400u);
  EXPECT_FALSE(app->loading);
  EXPECT_FALSE(app->early_rx);
  EXPECT_NE(app->loader.get_cached(a), nullptr);
}

TEST_F(AppFixture, FirstLookIsSkippedOrDroppedWhenItNoLongerHelps) {
  const fs::path a = folder / "a.png";
  {  // the full picture already waits behind it
    auto [tx, rx] = make_channel<EarlyLoadResult>();
    EXPECT_TRUE(tx.send(first_look_of(a)));
    EXPECT_TRUE(tx.send(EarlyLoadResult{a, load_full(a)}));
    auto app = make(a, std::move(rx));
    ASSERT_TRUE(app->current);
    EXPECT_EQ(app->current->image.width, 400u);
    EXPECT_FALSE(app->early_rx);
  }
  {  // the full decode fails: the first look goes with it
    auto [tx, rx] = make_channel<EarlyLoadResult>();
    EXPECT_TRUE(tx.send(first_look_of(a)));
    auto app = make(a, std::move(rx));
    ASSERT_TRUE(app->current);
    ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() > 1; }));
    EXPECT_TRUE(tx.send(EarlyLoadResult{a, std::unexpected(std::string("Image decode failed: broken"))}));
    shell.frame(*app);
    EXPECT_FALSE(app->current);
    EXPECT_FALSE(app->texture);
    EXPECT_FALSE(app->loading);
    ASSERT_TRUE(app->viewer.toast);
    EXPECT_EQ(app->viewer.toast->text, "Failed to load: Image decode failed: broken");
  }
  {  // it comes after the user moved on
    auto [tx, rx] = make_channel<EarlyLoadResult>();
    auto app = make(a, std::move(rx));
    ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() > 1; }));
    shell.frame([&](Frame& f) { app->carry_out(f, {AppAction::Next, 0, 0, 1}); });
    EXPECT_TRUE(tx.send(first_look_of(a)));
    ASSERT_TRUE(pump(shell, *app, [&] { return app->current != nullptr; }));
    EXPECT_EQ(app->current->path.filename(), "b.png");
    EXPECT_TRUE(app->early_rx);  // the full result of a.png is still to come, for the cache
  }
}

TEST(StartEarlyLoader, NoReceiverWhenTheThreadCannotStart) {
  const fs::path a = fixture_dir() / "app" / "folder" / "a.png";
  const auto failing = [](std::string, std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  EXPECT_FALSE(start_early_loader(a, failing, std::make_shared<ShellContext>()));

  std::vector<std::string> names;
  const auto inline_thread = [&](std::string name, std::function<void()> body) -> std::expected<void, std::string> {
    names.push_back(name);
    body();
    return {};
  };
  const auto ctx = std::make_shared<ShellContext>();
  auto rx = start_early_loader(a, inline_thread, ctx);
  ASSERT_TRUE(rx);
  EXPECT_EQ(names, (std::vector<std::string>{"kavlo-first-look", "kavlo-early-loader"}));
  auto message = rx->try_recv();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->path, a);
  EXPECT_TRUE(message->result);
  EXPECT_FALSE(message->first_look);
  EXPECT_FALSE(rx->try_recv());            // a small PNG gets no first look
  EXPECT_EQ(ctx->repaint_requests(), 1u);  // the window draws it at once
}

TEST_F(AppFixture, GeometryIsTrackedOnlyForTheNormalWindow) {
  auto app = make();
  ViewportInfo& vp = shell.viewport();
  auto place = [&](float x, float y, float w, float h) {
    vp.outer_rect = Rect{ImVec2(x, y), ImVec2(x + w + 4, y + h + 24)};
    vp.inner_rect = Rect{ImVec2(x + 2, y + 22), ImVec2(x + 2 + w, y + 22 + h)};
  };
  place(10.4f, -20.5f, 800, 600);
  shell.frame(*app);
  ASSERT_TRUE(app->window_geometry);
  EXPECT_EQ(*app->window_geometry, (WindowConfig{10, -21, 800, 600}));
  EXPECT_TRUE(app->window_dirty);

  const struct {
    const char* name;
    float w, h;
    bool recorded;
  } sizes[] = {{"too narrow", 280, 500, false}, {"smallest accepted", 300, 200, true}, {"too low", 640, 199, false}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    const WindowConfig before = *app->window_geometry;
    place(50, 60, s.w, s.h);
    shell.frame(*app);
    EXPECT_EQ(*app->window_geometry != before, s.recorded);
  }

  const WindowConfig normal = *app->window_geometry;
  place(0, 0, 1000, 700);
  vp.maximized = true;
  shell.frame(*app);
  EXPECT_EQ(*app->window_geometry, normal);
  EXPECT_TRUE(app->was_maximized);
  vp.maximized = false;
  shell.frame(*app);
  EXPECT_FALSE(app->was_maximized);
  EXPECT_EQ(app->window_geometry->width, 1000u);

  app->view_mode = ViewMode::Grid;
  place(5, 5, 900, 500);
  shell.frame(*app);
  EXPECT_EQ(app->window_geometry->width, 1000u);
}

TEST_F(AppFixture, ChangedGeometryIsSavedHalfASecondAfterTheLastChange) {
  auto app = make();
  ViewportInfo& vp = shell.viewport();
  vp.outer_rect = Rect{ImVec2(100, 100), ImVec2(900, 700)};
  vp.inner_rect = Rect{ImVec2(100, 100), ImVec2(900, 700)};
  shell.frame(*app);
  ASSERT_TRUE(app->window_dirty);
  shell.frame(*app);
  EXPECT_TRUE(app->window_dirty);  // too soon
  *app->geometry_changed_at -= 600ms;
  shell.frame(*app);
  EXPECT_FALSE(app->window_dirty);

  vp.outer_rect = Rect{ImVec2(120, 100), ImVec2(920, 700)};
  shell.frame(*app);
  ASSERT_TRUE(app->window_dirty);
  shell.request_close();  // a close within the half second saves at once
  shell.frame(*app);
  EXPECT_FALSE(app->window_dirty);
}

TEST_F(AppFixture, DroppedFilesOpenOnlyTheFirst) {
  auto app = make();
  shell.drop(folder / "b.png");
  shell.drop(folder / "a.png");
  shell.drop(folder / "c.jpg");
  shell.frame(*app);
  ASSERT_EQ(app->files.size(), 1u);
  EXPECT_EQ(app->files[0].filename(), "b.png");
  EXPECT_EQ(app->view_mode, ViewMode::Maximized);
}

TEST_F(AppFixture, PollsEvery16msOnlyWhileSomethingIsPending) {
  auto app = make();
  shell.frame(*app);
  const auto idle = shell.context()->repaint_requests();
  shell.frame(*app);
  shell.frame(*app);
  EXPECT_EQ(shell.context()->repaint_requests(), idle);

  app->viewer.show_status("hello", 0.2f);
  shell.frame(*app);
  EXPECT_GT(shell.context()->repaint_requests(), idle);

  auto [tx, rx] = make_channel<EarlyLoadResult>();
  app->viewer.toast.reset();
  app->early_rx = std::move(rx);
  const auto before = shell.context()->repaint_requests();
  shell.frame(*app);
  EXPECT_GT(shell.context()->repaint_requests(), before);
}

TEST_F(AppFixture, VideoFileShowsItsFailureText) {
  TempDir dir;
  std::ofstream(dir.path() / "clip.MP4") << "not really";
  auto app = make(dir.path() / "clip.MP4");
  // On a busy machine the engine may refuse the file only after the player stopped waiting.
  ASSERT_TRUE(pump(shell, *app, [&] { return app->viewer.toast.has_value(); }));
  EXPECT_TRUE(app->viewer.toast->text.starts_with("Failed to load video: SetSource error: "));
  EXPECT_FALSE(app->video);
  EXPECT_FALSE(app->loading);
  EXPECT_TRUE(app->loader.in_flight.empty());
}

TEST_F(AppFixture, VideoOpenedBeforeItsFolderIsListedKeepsPlaying) {
  fs::copy_file(fixture_dir() / "videos" / "small_320x240.mp4", folder / "clip.mp4");
  auto app = make(folder / "clip.mp4");
  ASSERT_TRUE(app->video);
  app->video->rotation = 180;  // stands for the state of this player
  ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() > 1; }));
  ASSERT_TRUE(app->video);
  EXPECT_EQ(app->video->rotation, 180);
}

// A video named at start-up plays, whether its still is already there or still to come: the still
// is never shown in its place as a photo.
TEST_F(AppFixture, VideoOpenedAtStartUpPlaysInsteadOfItsStill) {
  const fs::path clip = folder / "clip.mp4";
  fs::copy_file(fixture_dir() / "videos" / "small_320x240.mp4", clip);
  for (const bool still_waiting : {true, false}) {
    SCOPED_TRACE(still_waiting ? "still waiting" : "still to come");
    auto [tx, rx] = make_channel<EarlyLoadResult>();
    if (still_waiting) EXPECT_TRUE(tx.send(EarlyLoadResult{clip, load_full(clip)}));
    auto app = make(clip, std::move(rx));
    if (!still_waiting) (void)tx.send(EarlyLoadResult{clip, load_full(clip)});
    ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() > 1; }));
    ASSERT_TRUE(app->video);
    EXPECT_FALSE(app->current);
  }
}

TEST_F(AppFixture, SideArrowsMoveThroughTheFolder) {
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current != nullptr; }));
  const float viewer_height = 820 - 96;  // the normal view keeps the filmstrip's strip
  const ImVec2 right(1280 - 54, viewer_height / 2), left(54, viewer_height / 2);
  shell.click(PointerButton::Primary, right);
  shell.frames([&](Frame& f) { app->update(f); });
  EXPECT_EQ(app->index, 1u);
  shell.click(PointerButton::Primary, left);
  shell.frames([&](Frame& f) { app->update(f); });
  // A pause, or the second click would make a double click, which toggles full screen.
  shell.set_frame_time(0.5f);
  shell.frame(*app);
  shell.set_frame_time(1.0f / 60.0f);
  shell.click(PointerButton::Primary, left);
  shell.frames([&](Frame& f) { app->update(f); });
  EXPECT_EQ(app->index, 3u);  // wrapped around the start
  EXPECT_EQ(app->view_mode, ViewMode::Normal);
}

// The step is carried out after the views have drawn: the frame that does it still draws the
// picture left behind (the headless shell aborts when a frame draws a freed texture), and the
// frame after it shows the picture stepped to.
TEST_F(AppFixture, StepOntoACachedNeighbourShowsItInTheNextFrame) {
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current && app->files.size() == 4; }));
  const fs::path next = app->files[1];
  ASSERT_TRUE(pump(shell, *app, [&] { return app->loader.get_cached(next) != nullptr; }));
  const float viewer_height = 820 - 96;
  shell.click(PointerButton::Primary, ImVec2(1280 - 54, viewer_height / 2));
  shell.frame(*app);  // pointer moved, button down
  shell.frame(*app);  // released: the click is carried out
  ASSERT_EQ(app->index, 1u);
  // The old picture is no longer owned; the new one is made once the click is handled. Beside it
  // live only the thumbnails that came in meanwhile.
  const auto thumbnails = std::ranges::count_if(
      app->loader.thumbs, [](const auto& slot) { return std::holds_alternative<Texture>(slot.second); });
  const auto live = shell.live_textures();
  ASSERT_EQ(live.size(), size_t(thumbnails) + 1);
  EXPECT_TRUE(
      std::ranges::any_of(live, [&](const TextureRecord& r) { return r.name == file_name_text(next).value(); }));
  shell.frame(*app);
  ASSERT_TRUE(app->current);
  EXPECT_EQ(app->current->path, next);
  ASSERT_TRUE(app->texture);
  EXPECT_TRUE(shell.drew_texture(app->texture.id()));
  EXPECT_NE(shell.drawn_text().find(file_name_text(next).value()), std::string::npos);
}

// Pictures far larger than the screen: they are decoded as their screen copy alone, from the
// decoder's reduction, and a step shows the copy at once; the whole picture is decoded and
// uploaded, a few bands a frame, only once the zoom shows more pixels than the copy has.
struct LargePhotos : AppFixture {
  fs::path photos = [this] {
    const fs::path to = dir.path() / "photos24";
    fs::copy(fixture_dir() / "app" / "photos24", to);
    return to;
  }();
  const float viewer_height = 820 - 96;
  std::unique_ptr<App> app = make(photos);

  void SetUp() override {
    ASSERT_TRUE(pump(shell, *app, [&] {
      return app->texture && app->files.size() == 2 && app->loader.get_cached(app->files[1]) != nullptr;
    }));
  }
  static bool is_full_width(const TextureRecord& r) { return r.width == 6000; }
  static bool made_full_size(const std::vector<TextureRecord>& made) {
    return std::ranges::any_of(made, is_full_width);
  }
  uint32_t rows_up() const { return app->full_bands.empty() ? 0u : app->full_bands.back().end_row; }
};

TEST_F(LargePhotos, AtOneHundredPercentTheDrawnBandsHoldTheFilesDecodedPixels) {
  ASSERT_TRUE(app->current && is_screen_copy_only(*app->current));  // decoded reduced
  EXPECT_EQ(app->texture.width(), app->current->screen->width);
  EXPECT_FALSE(app->whole_wanted_for);  // the fitted view needs no more
  app->viewer.fit = false;
  app->viewer.zoom = 1.0f;
  ASSERT_TRUE(pump(shell, *app, [&] { return rows_up() == 4000; }));
  shell.frame(*app);
  const auto reference = load_full(app->files[0]);
  ASSERT_TRUE(reference);
  const RgbaImage& pixels = reference->image;
  ASSERT_EQ(app->current->image.width, pixels.width);
  const size_t row_bytes = size_t(pixels.width) * 4;
  for (const Band& band : app->full_bands) {
    EXPECT_TRUE(shell.drew_texture(band.texture.id())) << band.end_row;
    const auto drawn = shell.texture(band.texture.id());
    ASSERT_TRUE(drawn) << band.end_row;
    ASSERT_EQ(drawn->width, pixels.width);
    ASSERT_LE(drawn->first_row + drawn->height, pixels.height);
    const std::span<const uint8_t> rows(pixels.pixels.data() + drawn->first_row * row_bytes, drawn->height * row_bytes);
    EXPECT_EQ(drawn->content, pixel_hash(rows)) << "band ending at row " << band.end_row;
  }
  EXPECT_FALSE(shell.drew_texture(app->texture.id()));
}

TEST_F(LargePhotos, StepOntoACachedNeighbourDrawsItsScreenCopyInTheNextFrame) {
  ASSERT_FALSE(made_full_size(shell.created_textures()));
  shell.click(PointerButton::Primary, ImVec2(1280 - 54, viewer_height / 2));
  shell.frame(*app);
  shell.frame(*app);  // the click is carried out
  ASSERT_EQ(app->index, 1u);
  shell.frame(*app);
  ASSERT_TRUE(app->current && app->texture);
  const RgbaImage& copy = *app->current->screen;
  ASSERT_FALSE(copy.pixels.empty());
  EXPECT_LE(copy.width, 1920u * 2);                             // fitted to a screen, not the picture
  EXPECT_NEAR(copy.height, copy.width * 4000.0 / 6000.0, 1.0);  // the picture's shape, on any screen
  EXPECT_EQ(app->texture.width(), copy.width);
  EXPECT_EQ(app->texture.height(), copy.height);
  EXPECT_TRUE(shell.drew_texture(app->texture.id()));
  EXPECT_FALSE(made_full_size(shell.created_textures()));  // the fitted view needs no more
}

TEST_F(LargePhotos, ZoomPastTheScreenCopyDrawsTheWholePictureOnceItsBandsAreUp) {
  const auto full_size_made = [&] { return std::ranges::count_if(shell.created_textures(), is_full_width); };
  const auto drew_a_band = [&] {
    return std::ranges::any_of(app->full_bands, [&](const Band& b) { return shell.drew_texture(b.texture.id()); });
  };
  for (const float zoom : {0.2f, 0.01f}) {  // below the screen copy's own scale
    app->viewer.fit = false;
    app->viewer.zoom = zoom;
    shell.frame(*app);
    shell.frame(*app);
    EXPECT_TRUE(app->full_bands.empty()) << zoom;
    EXPECT_FALSE(app->whole_wanted_for) << zoom;
  }
  app->viewer.zoom = 1.0f;
  shell.frame(*app);
  EXPECT_EQ(app->whole_wanted_for, app->files[0]);
  // The whole picture is decoded behind the copy; the bands go up once it is in.
  ASSERT_TRUE(pump(shell, *app, [&] { return !app->current->image.pixels.empty(); }));
  const auto full_size_bytes = [&] {
    size_t bytes = 0;
    for (const TextureRecord& r : shell.created_textures())
      if (is_full_width(r)) bytes += size_t(r.width) * r.height * 4;
    return bytes;
  };
  int frames = 0;
  while (rows_up() < 4000 && frames < 100) {
    const size_t before = full_size_bytes();
    shell.frame(*app);
    ++frames;
    // Each frame makes some bands, within its share of bytes.
    EXPECT_GT(full_size_bytes(), before);
    EXPECT_LE(full_size_bytes() - before, size_t(8) << 20);
    // Until the last band is up, the screen copy stands in.
    EXPECT_TRUE(shell.drew_texture(app->texture.id()));
    EXPECT_FALSE(drew_a_band());
  }
  ASSERT_EQ(rows_up(), 4000u);
  EXPECT_GT(frames, 2);  // spread over frames, none of them uploading the whole
  const auto made = full_size_made();
  shell.frame(*app);
  EXPECT_EQ(full_size_made(), made);
  for (const Band& band : app->full_bands) EXPECT_TRUE(shell.drew_texture(band.texture.id()));
  EXPECT_FALSE(shell.drew_texture(app->texture.id()));

  app->viewer.fit = true;  // back to the fitted view: the box-filtered copy again
  shell.frame(*app);
  shell.frame(*app);
  EXPECT_TRUE(shell.drew_texture(app->texture.id()));
  EXPECT_FALSE(drew_a_band());

  // Another picture: the bands go with the one they were made of, and the cache keeps the one
  // left as its screen copy.
  const std::string left = app->current->name;
  const fs::path left_path = app->files[0];
  shell.click(PointerButton::Primary, ImVec2(1280 - 54, viewer_height / 2));
  for (int i = 0; i < 4; ++i) shell.frame(*app);
  ASSERT_EQ(app->index, 1u);
  EXPECT_TRUE(app->full_bands.empty());
  EXPECT_TRUE(std::ranges::none_of(shell.live_textures(),
                                   [&](const TextureRecord& r) { return r.name == left && is_full_width(r); }));
  const SharedImage kept = app->loader.get_cached(left_path);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(is_screen_copy_only(*kept));
}

// The neighbour, held as its screen copy alone; then the step onto it.
struct ScreenCopyNeighbour : LargePhotos {
  SharedImage copy;
  void SetUp() override {
    LargePhotos::SetUp();
    if (HasFatalFailure()) return;  // without its neighbour there is nothing to hold
    copy = app->loader.get_cached(app->files[1]);
    ASSERT_TRUE(is_screen_copy_only(*copy));
    shell.click(PointerButton::Primary, ImVec2(1280 - 54, viewer_height / 2));
    shell.frame(*app);
    shell.frame(*app);  // the click is carried out
    ASSERT_EQ(app->index, 1u);
  }
  bool whole_on_screen() const { return app->current && !app->current->image.pixels.empty(); }
};

TEST_F(ScreenCopyNeighbour, StepOntoItShowsTheCopyAndDecodesNoWholeWhileFitted) {
  ASSERT_EQ(app->current, copy);
  EXPECT_TRUE(app->loader.in_flight.empty());  // nothing more is asked for
  shell.frame(*app);
  ASSERT_TRUE(app->texture);
  const auto shown = app->texture.id();
  EXPECT_TRUE(shell.drew_texture(shown));
  for (int i = 0; i < 20; ++i) shell.frame(*app);
  EXPECT_EQ(app->texture.id(), shown);
  EXPECT_TRUE(shell.drew_texture(shown));
  EXPECT_EQ(app->current, copy);
  EXPECT_FALSE(app->whole_wanted_for);
  EXPECT_TRUE(app->loader.in_flight.empty());
  EXPECT_FALSE(made_full_size(shell.created_textures()));
}

TEST_F(ScreenCopyNeighbour, ZoomPastTheCopyDrawsItLargerUntilTheWholeAndItsBandsAreUp) {
  app->viewer.fit = false;
  app->viewer.zoom = 1.0f;
  int frames = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (rows_up() < 4000 && std::chrono::steady_clock::now() < until) {
    shell.frame(*app);
    ++frames;
    if (!whole_on_screen()) {
      EXPECT_TRUE(app->full_bands.empty());
    }
    ASSERT_TRUE(app->texture) << frames;  // never a frame without the copy standing in
    EXPECT_TRUE(shell.drew_texture(app->texture.id())) << frames;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(rows_up(), 4000u);
  shell.frame(*app);
  for (const Band& band : app->full_bands) EXPECT_TRUE(shell.drew_texture(band.texture.id()));
  EXPECT_FALSE(shell.drew_texture(app->texture.id()));
}

TEST_F(AppFixture, APictureSteppedOverWhileInputWaitsGetsNoTexture) {
  fs::remove(folder / "d_corrupt.jpg");
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] {
    return app->files.size() == 3 &&
           std::ranges::all_of(app->files, [&](const fs::path& f) { return app->loader.get_cached(f) != nullptr; });
  }));
  const auto made_before = shell.created_textures().size();
  const float viewer_height = 820 - 96;
  shell.set_frame_time(0.5f);  // no double click
  shell.click(PointerButton::Primary, ImVec2(1280 - 54, viewer_height / 2));
  shell.click(PointerButton::Primary, ImVec2(1280 - 54, viewer_height / 2));
  shell.frames([&](Frame& f) { app->update(f); });
  ASSERT_EQ(app->index, 2u);
  shell.frame(*app);
  EXPECT_TRUE(shell.drew_texture(app->texture.id()));
  std::vector<std::pair<uint32_t, uint32_t>> made;
  const auto created = shell.created_textures();
  for (std::size_t i = made_before; i < created.size(); ++i) made.emplace_back(created[i].width, created[i].height);
  // b.png (300 x 400) was current only while the second click waited; c.jpg is 200 x 100 (their
  // filmstrip thumbnails are fitted to 512 x 384).
  EXPECT_EQ(std::ranges::count(made, std::pair<uint32_t, uint32_t>{300, 400}), 0);
  EXPECT_EQ(std::ranges::count(made, std::pair<uint32_t, uint32_t>{200, 100}), 1);
}

TEST_F(AppFixture, CarriedOutActionAsksForTheFrameAfterIt) {
  fs::remove(folder / "d_corrupt.jpg");  // every picture decodes: no loader answers after the step
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] {
    return app->files.size() == 3 &&
           std::ranges::all_of(app->files, [&](const fs::path& f) { return app->loader.get_cached(f) != nullptr; });
  }));
  const float viewer_height = 820 - 96;
  shell.click(PointerButton::Primary, ImVec2(1280 - 54, viewer_height / 2));
  shell.frame(*app);
  const uint64_t before = shell.context()->repaint_requests();  // nothing else is pending now
  shell.frame(*app);
  ASSERT_EQ(app->index, 1u);
  EXPECT_GT(shell.context()->repaint_requests(), before);
}

TEST_F(AppFixture, OpeningAnotherPathSavesTheStarsOfTheFolderLeft) {
  TempDir other;
  std::ofstream(other.path() / "x.png") << "x";
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current != nullptr; }));
  app->toggle_star();
  app->rotations[app->files[0]] = 90;
  app->open_path(ui, other.path() / "x.png");
  const auto saved = load_folder_config(folder);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->starred, (decltype(saved->starred){"a.png"}));
  EXPECT_EQ(saved->rotations.at("a.png"), 90);
}

TEST_F(AppFixture, OpenedLinkIsShownAtItsOwnPlaceUnderItsOwnName) {
  fs::create_symlink("b.png", folder / "link_to_b.png");
  auto app = make(folder / "link_to_b.png");
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current && app->files.size() == 5; }));
  EXPECT_EQ(app->index, 4u);  // after d_corrupt.jpg, not at its target's place
  EXPECT_EQ(app->files[app->index].filename(), "link_to_b.png");
  EXPECT_EQ(app->current->width, 300u);
  shell.move_pointer({640, 5});  // brings up the full-screen view's info bar
  shell.frame(*app);
  EXPECT_TRUE(shell.drawn_text_rect("link_to_b.png")) << shell.drawn_text();
  shell.frame([&](Frame& f) { app->carry_out(f, {AppAction::Next, 0, 0, 1}); });
  EXPECT_EQ(app->files[app->index].filename(), "a.png");
}

TEST_F(AppFixture, FilesDifferingOnlyInCaseEachShowTheirOwnPicture) {
  fs::copy_file(fixture_dir() / "loaders" / "red.png", folder / "A.png");
  const std::map<std::string, uint32_t> widths = {{"a.png", 400}, {"A.png", 8}, {"b.png", 300}, {"c.jpg", 200}};
  auto app = make(folder / "A.png");
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current && app->files.size() == 5; }));
  EXPECT_EQ(app->files[app->index].filename(), "A.png");
  EXPECT_EQ(app->current->width, 8u);
  // Round the folder twice: the second time every picture comes from the cache.
  for (int step = 0; step < 10; ++step) {
    shell.frame([&](Frame& f) { app->carry_out(f, {AppAction::Next, 0, 0, 1}); });
    const std::string name = app->files[app->index].filename().string();
    if (!widths.contains(name)) continue;  // the corrupt one
    ASSERT_TRUE(pump(shell, *app, [&] { return app->current && !app->loading; })) << name;
    EXPECT_EQ(app->current->width, widths.at(name)) << name;
    EXPECT_EQ(app->current->path.filename(), name);
  }
}

// A folder of copies of one fixture picture under the given names.
fs::path folder_named(const TempDir& dir, std::span<const std::string_view> names) {
  const fs::path named = dir.path() / "named";
  fs::create_directory(named);
  for (std::string_view name : names) fs::copy_file(fixture_dir() / "app" / "folder" / "a.png", named / name);
  return named;
}

// Names in scripts that the start-up fonts lack, in the order the folder lists them.
constexpr std::string_view kWideNames[] = {
    "Tiếng Việt.png",       // in the proportional face, outside the start-up ranges
    "Ünïcödé 写真 ✓.png",   // Chinese from a fallback font, the check mark from the face
    "カメラ ひらがな.png",  // Japanese kana
    "한국어 사진.png",      // Korean
};

TEST_F(AppFixture, NamesOfTheOpenFolderAreDrawnWithTheirOwnGlyphs) {
  shell.settle_fonts();  // what earlier tests asked for
  const fs::path named = folder_named(dir, kWideNames);
  auto app = make(named);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() == std::size(kWideNames) && app->current; }));
  ASSERT_TRUE(shell.settle_fonts());
  struct Face {
    FontFace face;
    float size;
  };
  // From the smallest to the largest size a name is drawn at (messages); the title size draws none.
  for (const Face f : {Face{FontFace::Proportional, 9}, Face{FontFace::Proportional, 14}, Face{FontFace::Strong, 14},
                       Face{FontFace::Italic, 12}, Face{FontFace::Proportional, 16}}) {
    for (std::string_view name : kWideNames) {
      for (char32_t c : decode_utf8(name)) {
        const ImFontGlyph* glyph = font(f.face, f.size)->FindGlyphNoFallback(ImWchar(c));
        ASSERT_TRUE(glyph && (glyph->Visible || c == U' '))
            << "no glyph for U+" << std::hex << uint32_t(c) << " at " << std::dec << f.size;
      }
    }
  }
  // The information bar names each file with those glyphs.
  for (std::size_t i = 0; i < std::size(kWideNames); ++i) {
    SCOPED_TRACE(kWideNames[i]);
    ASSERT_EQ(app->files[app->index].filename(), kWideNames[i]);
    shell.frame(*app);
    EXPECT_TRUE(shell.drawn_text_rect(kWideNames[i])) << shell.drawn_text();
    shell.frame([&](Frame& f) { app->carry_out(f, {AppAction::Next, 0, 0, 1}); });
  }
}

TEST_F(AppFixture, LatinGreekAndCyrillicNamesNeedNoRebuild) {
  shell.settle_fonts();
  constexpr std::string_view kNames[] = {"Größe café naïve.png", "Ωμέγα Жёлтый.png", "plain name (1).png"};
  const fs::path named = folder_named(dir, kNames);
  auto app = make(named);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->files.size() == std::size(kNames) && app->current; }));
  shell.frame(*app);
  EXPECT_FALSE(shell.settle_fonts());
}

TEST_F(AppFixture, MessagesAreDrawnWithTheirOwnGlyphs) {
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current != nullptr; }));
  const std::string message = "Failed to load: 写真 ✓ → 사진";
  app->viewer.show_status_string(message, 60.0f);
  shell.frame(*app);
  shell.settle_fonts();
  shell.frame(*app);
  EXPECT_TRUE(shell.drawn_text_rect(message)) << shell.drawn_text();
}

// The colours the creator installs: tooltips and popups have round corners, the root area none.
TEST_F(AppFixture, FloatingWindowsAreRoundedButNotTheRootArea) {
  auto app = create_app(ui, StartValues{});
  static_cast<App&>(*app).geometry_file = dir.path() / "kavlo.conf";
  float root = -1, tooltip = -1, popup = -1;
  shell.frame([&](Frame& frame) {
    app->update(frame);
    root = ImGui::GetCurrentWindow()->WindowRounding;
    ImGui::BeginTooltip();
    tooltip = ImGui::GetCurrentWindow()->WindowRounding;
    ImGui::EndTooltip();
    ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      popup = ImGui::GetCurrentWindow()->WindowRounding;
      ImGui::EndPopup();
    }
  });
  EXPECT_EQ(root, 0.0f);
  EXPECT_EQ(tooltip, 10.0f);
  EXPECT_EQ(popup, 10.0f);
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

// The folder views inside the application: the filmstrip under the viewer, the grid in G's place.
TEST_F(AppFixture, FilmstripAndGridSwitchViewsAndFiles) {
  auto app = make(folder);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current != nullptr; }));
  const auto run = [&] { shell.frames([&](Frame& f) { app->update(f); }); };
  run();
  // A double click on the second filmstrip item makes it current and opens the grid on it.
  shell.double_click(PointerButton::Primary, ImVec2(10 + 108 + 50, 820 - 96 + 48));
  run();
  EXPECT_EQ(app->view_mode, ViewMode::Grid);
  EXPECT_EQ(app->index, 1u);
  EXPECT_FALSE(app->grid.scroll_pending);  // the grid has been drawn and has scrolled to it

  // A click on the third cell opens that file in the viewer.
  shell.click(PointerButton::Primary, ImVec2(14 + 2 * 207 + 97, 65 + 95));
  run();
  EXPECT_EQ(app->view_mode, ViewMode::Normal);
  EXPECT_EQ(app->index, 2u);
  ASSERT_TRUE(pump(shell, *app, [&] { return app->current && app->current->width == 200; }));  // c.jpg

  // The grid's sort button becomes the sort of the folder, the back button leaves the grid.
  shell.tap(Key::G);
  run();
  ASSERT_EQ(app->view_mode, ViewMode::Grid);
  shell.frame(*app);  // the grid, drawn
  const auto name = shell.drawn_text_rect("Name");
  ASSERT_TRUE(name) << shell.drawn_text();

  shell.click(PointerButton::Primary, name->center());
  run();
  EXPECT_TRUE(app->descending);
  EXPECT_EQ(app->files.front().filename(), "d_corrupt.jpg");
  EXPECT_EQ(app->files[app->index].filename(), "c.jpg");  // the current file stays current
  const auto back = shell.drawn_text_rect("Back");
  ASSERT_TRUE(back);
  shell.click(PointerButton::Primary, back->center());
  run();
  EXPECT_EQ(app->view_mode, ViewMode::Normal);
}

}  // namespace
}  // namespace kavlo
