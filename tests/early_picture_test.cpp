// The picture shown through the window system before the first frame: its offers, its pixels and
// which start-up files get one, placed where.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "app.h"
#include "platform/shell/early_picture.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

RgbaImage pixels_of(uint32_t w, uint32_t h, std::initializer_list<uint8_t> rgba) {
  RgbaImage image{w, h, PixelBytes(rgba)};
  EXPECT_EQ(image.pixels.size(), size_t(w) * h * 4);
  return image;
}

std::shared_ptr<const RgbaImage> shared_pixels_of(uint32_t w, uint32_t h, std::initializer_list<uint8_t> rgba) {
  return std::make_shared<const RgbaImage>(pixels_of(w, h, rgba));
}

EarlyPicture::Placement anywhere() {
  return [](float w, float h) { return Rect{ImVec2(0, 0), ImVec2(w, h)}; };
}

// Threads whose bodies run at once, on the caller's thread.
std::expected<void, std::string> run_at_once(std::string, std::function<void()> body) {
  body();
  return {};
}

TEST(EarlyPicture, TheNewestOfferIsDrawnAndNothingAfterClosing) {
  EarlyPicture early;
  early.offer(shared_pixels_of(1, 1, {1, 0, 0, 255}), anywhere());
  early.offer(shared_pixels_of(1, 1, {2, 0, 0, 255}), anywhere());
  uint64_t seen = 0;
  auto look = early.wait_newer(seen);
  ASSERT_TRUE(look);
  EXPECT_EQ(look->pixels->pixels[0], 2);

  // A painter waiting for a better picture returns when GL takes over; later offers are dropped.
  std::shared_ptr<const EarlyPicture::Look> after_close = look;
  std::thread painter([&] { after_close = early.wait_newer(seen); });
  early.close();
  painter.join();
  EXPECT_FALSE(after_close);
  early.offer(shared_pixels_of(1, 1, {3, 0, 0, 255}), anywhere());
  EXPECT_FALSE(early.wait_newer(seen));
}

TEST(EarlyPicture, PixelsAreScaledAndLaidOverTheBackground) {
  const uint32_t bg = 0x0f1115;
  struct Case {
    const char* what;
    RgbaImage picture;
    int w, h;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"same size", pixels_of(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}), 2, 1, {0xff0000, 0x0000ff}},
      // Enlarged twice: the outer pixels keep their colour, the inner ones are mixed.
      {"enlarged", pixels_of(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}), 4, 1, {0xff0000, 0xbf0040, 0x4000bf, 0x0000ff}},
      {"reduced to one",
       pixels_of(2, 2, {200, 0, 0, 255, 0, 200, 0, 255, 0, 0, 200, 255, 200, 200, 200, 255}),
       1,
       1,
       {0x646464}},
      {"transparent", pixels_of(1, 1, {255, 255, 255, 0}), 2, 1, {bg, bg}},
      {"half transparent", pixels_of(1, 1, {255, 255, 255, 128}), 1, 1, {0x87888a}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::compose_early_pixels(c.picture, c.w, c.h, bg), c.want) << c.what;
  }
}

// A full-screen picture is drawn in bands on several threads: halved, each pixel of a large
// picture is the rounded mean of its two by two block, in every band.
TEST(EarlyPicture, ALargePictureHalvedIsTheMeanOfEachBlock) {
  constexpr uint32_t w = 1600, h = 1400;
  RgbaImage picture{w, h, PixelBytes(size_t(w) * h * 4)};
  std::mt19937 random(5);
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = i % 4 == 3 ? 255 : uint8_t(random());
  const std::vector<uint32_t> out = shell::compose_early_pixels(picture, w / 2, h / 2, 0);
  size_t wrong = 0;
  for (uint32_t y = 0; y < h / 2; ++y) {
    for (uint32_t x = 0; x < w / 2; ++x) {
      uint32_t want = 0;
      for (int k = 0; k < 3; ++k) {
        uint32_t sum = 0;
        for (uint32_t dy = 0; dy < 2; ++dy)
          for (uint32_t dx = 0; dx < 2; ++dx) sum += picture.pixels[((2 * y + dy) * w + 2 * x + dx) * 4 + size_t(k)];
        want |= ((sum + 2) / 4) << (16 - 8 * k);
      }
      wrong += out[size_t(y) * (w / 2) + x] != want;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(EarlyPicture, OnlyStartFilesShownFittedGetOne) {
  TempDir dir;
  const fs::path file = dir.path() / "a.jpg";
  std::ofstream(file) << "x";
  struct Case {
    const char* what;
    std::optional<FolderConfig> config;
    std::optional<bool> fit_to_window;  // none: no early picture
  };
  FolderConfig fitted;
  fitted.view_states = {{"a.jpg", ViewState{1.0f, 0, 0, true}}, {"b.jpg", ViewState{3.0f, 5, 5, false}}};
  FolderConfig zoomed;
  zoomed.view_states = {{"a.jpg", ViewState{3.0f, 5, 5, false}}};
  FolderConfig zoomed_but_fit_to_window = zoomed;
  zoomed_but_fit_to_window.fit_to_window = true;
  FolderConfig turned;
  turned.rotations = {{"a.jpg", 90}};
  FolderConfig starred_only;
  starred_only.filter_starred = true;
  const Case cases[] = {
      {"no folder settings", std::nullopt, false},
      {"fitted, another file zoomed", fitted, false},
      {"zoomed", zoomed, std::nullopt},
      {"fit to window wins over a zoom", zoomed_but_fit_to_window, true},
      {"turned", turned, std::nullopt},
      {"starred only", starred_only, std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove(dir.path() / kFolderConfigName);
    if (c.config) {
      ASSERT_TRUE(save_folder_config(dir.path(), *c.config));
    }
    const auto view = early_view_for(file);
    ASSERT_EQ(view.has_value(), c.fit_to_window.has_value()) << c.what;
    if (view) {
      EXPECT_EQ(view->fit_to_window, *c.fit_to_window) << c.what;
    }
  }
  std::ofstream(dir.path() / "clip.mp4") << "x";
  EXPECT_FALSE(early_view_for(dir.path() / "clip.mp4"));  // the player shows a video, not its still
}

TEST(EarlyPicture, TheStartUpDecodeIsOfferedWhereTheViewDrawsIt) {
  const fs::path a = fixture_dir() / "app" / "folder" / "a.png";  // 400 x 300
  struct Case {
    const char* what;
    bool fit_to_window;
    Rect want;  // in a 1600 x 1000 window
  };
  const Case cases[] = {
      {"centred at its size", false, Rect{ImVec2(600, 350), ImVec2(1000, 650)}},
      {"enlarged to the window", true, Rect{ImVec2(133.333f, 0), ImVec2(1466.667f, 1000)}},
  };
  for (const Case& c : cases) {
    auto early = std::make_shared<EarlyPicture>();
    Viewer view;
    view.fit_to_window = c.fit_to_window;
    ASSERT_TRUE(start_early_loader(a, run_at_once, std::make_shared<ShellContext>(), early, view));
    uint64_t seen = 0;
    const auto look = early->wait_newer(seen);
    ASSERT_TRUE(look) << c.what;
    EXPECT_EQ(look->pixels->width, 400u) << c.what;
    EXPECT_EQ(look->pixels->height, 300u) << c.what;
    const Rect got = look->place(1600, 1000);
    EXPECT_NEAR(got.min.x, c.want.min.x, 0.01) << c.what;
    EXPECT_NEAR(got.min.y, c.want.min.y, 0.01) << c.what;
    EXPECT_NEAR(got.max.x, c.want.max.x, 0.01) << c.what;
    EXPECT_NEAR(got.max.y, c.want.max.y, 0.01) << c.what;
  }
}

// The painter takes a large photo's first look and its screen copy without a copy of its own made
// first; the App still gets the first look's pixels.
TEST(EarlyPicture, ALargePhotosLooksAreSharedWithThePainterAndStillReachTheApp) {
  const fs::path photo = fixture_dir() / "app" / "photos24" / "p1.jpg";
  auto early = std::make_shared<EarlyPicture>();
  auto rx = start_early_loader(photo, run_at_once, std::make_shared<ShellContext>(), early, Viewer{});
  ASSERT_TRUE(rx);
  auto decoded = rx->try_recv();
  auto first_look = rx->try_recv();
  ASSERT_TRUE(decoded && decoded->result && !decoded->first_look);
  ASSERT_TRUE(first_look && first_look->result && first_look->first_look);
  EXPECT_TRUE(decoded->result->screen);
  uint64_t seen = 0;
  const auto look = early->wait_newer(seen);  // the newest: the first look, offered last here
  ASSERT_TRUE(look);
  const RgbaImage& sent = first_look->result->image;
  EXPECT_FALSE(sent.pixels.empty());
  EXPECT_EQ(sent.width, look->pixels->width);
  EXPECT_TRUE(sent.pixels == look->pixels->pixels);
}

// Threads whose bodies are kept in `held`, for the test to run when it wants.
ThreadSpawner holding_spawner(std::vector<std::function<void()>>& held) {
  return [&held](std::string, std::function<void()> body) -> std::expected<void, std::string> {
    held.push_back(std::move(body));
    return {};
  };
}

// The executable starts the first look before the program's library is loaded; it reaches the App
// and the painter once, whether it was decoded before start_early_loader took it or after.
TEST(EarlyPicture, AFirstLookStartedEarlierIsHandedOverOnce) {
  const fs::path photo = fixture_dir() / "app" / "photos24" / "p1.jpg";
  std::vector<std::function<void()>> held;
  const ThreadSpawner holding = holding_spawner(held);
  for (const bool decoded_first : {true, false}) {
    held.clear();
    auto first_look = FirstLook::start(photo, holding);
    ASSERT_TRUE(first_look);
    ASSERT_EQ(held.size(), 1u);
    if (decoded_first) held[0]();
    auto early = std::make_shared<EarlyPicture>();
    auto rx = start_early_loader(photo, holding, std::make_shared<ShellContext>(), early, Viewer{}, first_look);
    ASSERT_TRUE(rx);
    ASSERT_EQ(held.size(), 2u) << "only the full decode is started here";
    if (!decoded_first) {
      EXPECT_FALSE(rx->try_recv()) << "nothing before the decode";
      held[0]();
    }
    auto look = rx->try_recv();
    ASSERT_TRUE(look && look->first_look && look->result) << decoded_first;
    EXPECT_LT(look->result->image.width, look->result->width);
    EXPECT_FALSE(rx->try_recv()) << "handed over once";
    uint64_t seen = 0;
    EXPECT_TRUE(early->wait_newer(seen));
  }
}

// A first look of the whole picture is the full decode: the early loader sends it as the decoded
// picture, without reading the file again, and no first look is handed over besides. The same
// whether the look was decoded before the loader took it or while the loader waited.
TEST(EarlyPicture, AWholeFirstLookIsTheDecodedPicture) {
  const TempDir dir;
  const fs::path photo = dir.path() / "small.jpg";  // 200 x 100: no reduction is as large
  fs::copy_file(fixture_dir() / "app" / "folder" / "c.jpg", photo);
  std::vector<std::function<void()>> held;
  const ThreadSpawner holding = holding_spawner(held);
  for (const bool decoded_first : {true, false}) {
    held.clear();
    auto first_look = FirstLook::start(photo, holding);
    ASSERT_TRUE(first_look);
    if (decoded_first) held[0]();
    auto early = std::make_shared<EarlyPicture>();
    auto rx = start_early_loader(photo, holding, std::make_shared<ShellContext>(), early, Viewer{}, first_look);
    ASSERT_TRUE(rx);
    ASSERT_EQ(held.size(), 2u);
    if (decoded_first) {
      fs::rename(photo, dir.path() / "gone.jpg");  // a second decode would fail now
      held[1]();
    } else {
      auto loader = std::async(std::launch::async, held[1]);  // waits for the look
      held[0]();
      loader.get();
    }
    auto decoded = rx->try_recv();
    ASSERT_TRUE(decoded && decoded->result && !decoded->first_look) << decoded_first;
    EXPECT_EQ(decoded->result->image.width, 200u);
    EXPECT_EQ(decoded->result->width, 200u);
    EXPECT_FALSE(rx->try_recv()) << "nothing handed over besides";
    if (decoded_first) fs::rename(dir.path() / "gone.jpg", photo);
  }
}

// A file that is not a JPEG has no first look: nobody is handed one.
TEST(EarlyPicture, AFileWithoutAFirstLookHandsOverNothing) {
  const fs::path small = fixture_dir() / "app" / "folder" / "a.png";
  auto first_look = FirstLook::start(small, run_at_once);
  ASSERT_TRUE(first_look);
  int taken = 0;
  first_look->hand_to([&](LoadedImage) { ++taken; });
  EXPECT_EQ(taken, 0);
}

// The executable shows the first look in its own window as soon as it is decoded, before the
// program's library takes it; the App then gets the same pixels, whichever came first.
TEST(EarlyPicture, AFirstLookIsShownBeforeItIsHandedOver) {
  const fs::path photo = fixture_dir() / "app" / "photos24" / "p1.jpg";
  std::vector<std::function<void()>> held;
  const ThreadSpawner holding = holding_spawner(held);
  for (const bool decoded_first : {true, false}) {
    held.clear();
    auto first_look = FirstLook::start(photo, holding);
    ASSERT_TRUE(first_look);
    auto early = std::make_shared<EarlyPicture>();
    if (decoded_first) held[0]();
    first_look->show_in(early, Viewer{});
    if (!decoded_first) held[0]();
    // Offered already; were it not, the wait would end only once the picture is closed.
    uint64_t seen = 0;
    auto offered = std::async(std::launch::async, [&] { return early->wait_newer(seen); });
    if (offered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) early->close();
    const auto shown = offered.get();
    ASSERT_TRUE(shown) << decoded_first;
    auto rx = start_early_loader(photo, holding, std::make_shared<ShellContext>(), early, Viewer{}, first_look);
    ASSERT_TRUE(rx);
    auto look = rx->try_recv();
    ASSERT_TRUE(look && look->first_look && look->result) << decoded_first;
    EXPECT_TRUE(look->result->image.pixels == shown->pixels->pixels) << decoded_first;
  }
}

}  // namespace
}  // namespace kavlo
