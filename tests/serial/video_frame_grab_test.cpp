/*
 * Tests the video still grabber on fixture files. It covers the box-fitting arithmetic on its own,
 * first frames fitted into a box with their colours kept (including the turn stored in the
 * container), and the exact error text for files without a picture or with a path that is not
 * text. Grabs also run side by side, including while spinning threads keep every core busy. Each
 * still is checked as tightly packed RGBA with every alpha byte at 255.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "video_player.h"

namespace kavlo {
namespace {

std::filesystem::path video(const char* name) { return fixture_dir() / "videos" / name; }

// Each row is width × 4 bytes, so pixel (x, y) starts at (y × width + x) × 4, worked out in
// size_t.
const uint8_t* pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
  return image.pixels.data() + (size_t(y) * image.width + x) * 4;
}

// Red on the left, blue on the right, opaque, as the fixtures are made.
void expect_red_left_blue_right(const RgbaImage& image) {
  ASSERT_EQ(image.pixels.size(), size_t(image.width) * image.height * 4);
  // Samples at one eighth and seven eighths of the width, half way down, well away from the seam
  // between the colours.
  const uint8_t* left = pixel(image, image.width / 8, image.height / 2);
  const uint8_t* right = pixel(image, image.width * 7 / 8, image.height / 2);
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 60);
  EXPECT_LT(right[0], 60);
  EXPECT_GT(right[2], 200);
  // Alpha is the fourth byte of each pixel, so the loop starts at index 3 and steps by 4.
  for (size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 255) << i;
}

TEST(FitVideoFrame, ScalesIntoTheBoxBothWays) {
  struct Case {
    uint32_t vw, vh, bw, bh;
    FrameSize expected;
  };
  // The smaller of the two box-to-video ratios sets the scale. For 1920x1080 into 512x384 the
  // ratios are 0.267 and 0.356, so 0.267 applies and the height comes out at 1080 × 0.267 = 288.
  // For 1080x1920 into 1920x1080 the height ratio 0.5625 applies, and 1080 × 0.5625 = 607.5.
  const Case cases[] = {
      {1920, 1080, 512, 384, {512, 288}},    {1920, 1080, 1920, 1080, {1920, 1080}},
      {1080, 1920, 1920, 1080, {608, 1080}},  // 607.5 rounds away from zero
      {320, 240, 1920, 1080, {1440, 1080}},   // scaled up
      {10000, 1, 100, 100, {100, 1}},         // a side never drops below 1
      {1, 10000, 100, 100, {1, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_video_frame(c.vw, c.vh, c.bw, c.bh), c.expected) << c.vw << "x" << c.vh;
}

TEST(GrabVideoFrame, FirstFrameFittedWithItsColours) {
  struct Case {
    const char* file;
    uint32_t bw, bh;
    FrameSize expected;
  };
  // The rotated sizes are fitted from the upright 240x320. Into 1920x1080 the scale is 1080 / 320
  // = 3.375, which gives a width of 810. Into 512x384 the scale is 1.2, which gives a width of
  // 288.
  const Case cases[] = {
      {"landscape_1080p.mp4", 512, 384, {512, 288}},
      {"portrait.mov", 1920, 1080, {608, 1080}},
      {"small_320x240.mp4", 1920, 1080, {1440, 1080}},
      // Phone videos: 240 x 320 upright, stored turned, with the turn in the container.
      {"rotated_90.mp4", 1920, 1080, {810, 1080}},
      {"rotated_180.mp4", 1920, 1080, {810, 1080}},
      {"rotated_270.mp4", 512, 384, {288, 384}},
      {"rotated_90.mov", 512, 384, {288, 384}},
      {"rotated_180.mov", 512, 384, {288, 384}},
      {"rotated_270.mov", 1920, 1080, {810, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto frame = grab_video_frame(video(c.file), c.bw, c.bh);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    EXPECT_EQ((FrameSize{frame->width, frame->height}), c.expected);
    expect_red_left_blue_right(*frame);
  }
}

TEST(GrabVideoFrame, FilesWithoutAVideoPictureFail) {
  struct Case {
    const char* file;
    const char* error;
  };
  // An audio-only file, a file of garbage and a file that does not exist all fail at the dimension
  // step with the same text.
  const Case cases[] = {
      {"audio_only.mp4", "Failed to obtain video dimensions for thumbnail"},
      {"garbage.mp4", "Failed to obtain video dimensions for thumbnail"},
      {"missing.mp4", "Failed to obtain video dimensions for thumbnail"},
      // The size is declared, but the stream plays to its end without a frame.
      {"broken_stream.mp4", "TransferFrame error: no video frame was decoded"},
  };
  for (const auto& c : cases) {
    auto frame = grab_video_frame(video(c.file), 512, 384);
    ASSERT_FALSE(frame.has_value()) << c.file;
    EXPECT_EQ(frame.error(), c.error) << c.file;
  }
}

TEST(GrabVideoFrame, PathThatIsNotTextFailsAtOnce) {
  // These bytes are not valid UTF-8, so this failure has its own message rather than the dimension
  // message.
  auto frame = grab_video_frame(std::filesystem::path("/tmp/\xff\xfe.mp4"), 512, 384);
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error(), "Invalid path string");
}

TEST(GrabVideoFrame, SeveralGrabsAtOnce) {
  std::vector<std::future<std::expected<RgbaImage, std::string>>> grabs;
  for (int i = 0; i < 3; ++i)
    grabs.push_back(
        std::async(std::launch::async, [] { return grab_video_frame(video("landscape_1080p.mp4"), 256, 256); }));
  for (auto& grab : grabs) {
    auto frame = grab.get();
    ASSERT_TRUE(frame.has_value()) << frame.error();
    // 1920x1080 into 256x256 uses the scale 256 / 1920, so the height is 1080 × 0.133 = 144.
    EXPECT_EQ((FrameSize{frame->width, frame->height}), (FrameSize{256, 144}));
    expect_red_left_blue_right(*frame);
  }
}

// Grabs at once on every core and more, while as many threads again keep every core busy: a still
// must not depend on how quickly the engine gets to run.
TEST(GrabVideoFrame, ValidStillsWhileTheMachineIsBusy) {
  // At least two, even when hardware_concurrency reports 0 or 1.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  std::atomic<bool> done = false;
  std::vector<std::jthread> hogs;
  for (unsigned i = 0; i < cores; ++i)
    hogs.emplace_back([&] {
      // The volatile counter keeps the busy loop from being optimised away.
      volatile uint64_t spin = 0;
      while (!done.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  std::vector<std::future<std::expected<RgbaImage, std::string>>> grabs;
  for (unsigned i = 0; i < 2 * cores; ++i)
    grabs.push_back(std::async(std::launch::async, [] { return grab_video_frame(video("portrait.mov"), 1920, 1080); }));
  // Failures are counted and skipped rather than asserted, so every future is still collected and
  // every error is reported.
  int failed = 0;
  for (auto& grab : grabs) {
    auto frame = grab.get();
    if (!frame) {
      ++failed;
      ADD_FAILURE() << frame.error();
      continue;
    }
    EXPECT_EQ((FrameSize{frame->width, frame->height}), (FrameSize{608, 1080}));
    expect_red_left_blue_right(*frame);
  }
  // The hogs are joined when the jthread vector is destroyed, so done must be set before the scope
  // ends or the test would hang.
  done = true;
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace kavlo
