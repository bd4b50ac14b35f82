// The player on real files, with the sound sent nowhere. Times come from the engine's own clock,
// so the checks wait for conditions with generous deadlines instead of sleeping fixed times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/shell/headless.h"
#include "support/temp_dir.h"
#include "video_player.h"

namespace kavlo {
namespace {

std::filesystem::path video(const char* name) { return fixture_dir() / "videos" / name; }

constexpr double kFrame = 1.0 / 30.0;

struct PlayerTest : testing::Test {
  HeadlessShell shell;
  UiContext ui = shell.ui();

  VideoPlayer open(const char* name) {
    auto player = VideoPlayer::create(video(name), ui, {.audio = media::AudioOutput::Null});
    EXPECT_TRUE(player) << name << ": " << (player ? "" : player.error());
    return std::move(*player);
  }
  // Updates the player until `done` holds; false after the deadline.
  bool update_until(VideoPlayer& player, const std::function<bool()>& done, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      player.update(ui);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Paused at `at` with that frame copied.
  void settle_paused_at(VideoPlayer& player, double at) {
    player.pause();
    player.seek_to(at);
    ASSERT_TRUE(update_until(player, [&] { return player.last_frame_time >= 0 && player.last_tick; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    player.update(ui);
  }
};

TEST_F(PlayerTest, OpensPlayingWithItsSizeDurationAndFrames) {
  for (const char* name : {"clip_sound.mp4", "clip_silent.mov", "clip_sound.mov"}) {
    SCOPED_TRACE(name);
    VideoPlayer player = open(name);
    EXPECT_FALSE(player.paused);
    EXPECT_FALSE(player.muted);
    EXPECT_EQ(player.volume, 1.0f);
    EXPECT_EQ(player.rotation, 0);
    EXPECT_GT(player.file_size, 0u);
    ASSERT_TRUE(update_until(player, [&] { return bool(player.texture) && player.duration > 0; }));
    EXPECT_EQ(player.native_size, (FrameSize{320, 240}));
    EXPECT_EQ(player.texture.width(), 320u);
    EXPECT_NEAR(player.duration, 2.0, 0.1);
    // Playing: the position moves and new frames keep coming.
    const int64_t first_tick = player.last_tick.value_or(-1);
    ASSERT_TRUE(update_until(player, [&] { return player.position > 0.3; }));
    EXPECT_NE(player.last_tick.value_or(-1), first_tick);
  }
}

TEST_F(PlayerTest, LargeVideosAreCopiedAtMost2048Wide) {
  VideoPlayer player = open("uhd.mp4");
  ASSERT_TRUE(update_until(player, [&] { return bool(player.texture); }));
  EXPECT_EQ(player.native_size, (FrameSize{3840, 2160}));
  EXPECT_EQ(player.output_size, (FrameSize{2048, 1152}));
  EXPECT_EQ(player.texture.width(), 2048u);
  EXPECT_EQ(player.texture.height(), 1152u);
  // The copy is the picture: red on the left, blue on the right, opaque, as RGBA.
  ASSERT_LE(player.frame_pool.size(), 3u);
  const RgbaImage& image = *player.frame_pool.front();
  const uint8_t* left = image.pixels.data() + (size_t(576) * 2048 + 200) * 4;
  const uint8_t* right = image.pixels.data() + (size_t(576) * 2048 + 1800) * 4;
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 60);
  EXPECT_GT(right[2], 200);
  EXPECT_EQ(left[3], 255);
}

// Phone videos play upright: the frame copies are 240 x 320, red on the left, blue on the right.
TEST_F(PlayerTest, TurnedVideosPlayUpright) {
  for (const char* name : {"rotated_90.mp4", "rotated_180.mp4", "rotated_270.mp4", "rotated_90.mov", "rotated_180.mov",
                           "rotated_270.mov"}) {
    SCOPED_TRACE(name);
    VideoPlayer player = open(name);
    ASSERT_TRUE(update_until(player, [&] { return bool(player.texture) && player.position > 0.3; }));
    EXPECT_EQ(player.native_size, (FrameSize{240, 320}));
    EXPECT_EQ(player.rotation, 0);  // the player's own turn starts from the upright picture
    ASSERT_FALSE(player.frame_pool.empty());
    const RgbaImage& image = *player.frame_pool.back();
    ASSERT_EQ((FrameSize{image.width, image.height}), (FrameSize{240, 320}));
    const uint8_t* left = image.pixels.data() + (size_t(160) * 240 + 30) * 4;
    const uint8_t* right = image.pixels.data() + (size_t(160) * 240 + 210) * 4;
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[2], 200);
  }
}

TEST_F(PlayerTest, PauseHoldsThePositionAndNextFrameStepsOneFrame) {
  VideoPlayer player = open("clip_silent.mov");
  ASSERT_TRUE(update_until(player, [&] { return player.position > 0.2; }));
  ASSERT_NO_FATAL_FAILURE(settle_paused_at(player, 0.5));
  EXPECT_TRUE(player.paused);
  const double held = player.position;
  EXPECT_NEAR(held, 0.5, kFrame);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  player.update(ui);
  EXPECT_EQ(player.position, held);

  player.next_frame(ui);
  ASSERT_TRUE(update_until(player, [&] { return player.position > held + kFrame / 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  player.update(ui);
  EXPECT_NEAR(player.position, held + kFrame, kFrame / 3);
  EXPECT_TRUE(player.paused);
}

TEST_F(PlayerTest, SeeksStayInsideTheVideo) {
  VideoPlayer player = open("clip_silent.mov");
  ASSERT_TRUE(update_until(player, [&] { return player.duration > 0; }));
  struct Case {
    double from, by, expected;  // expected < 0: the duration
  };
  const Case cases[] = {{1.0, 100, -1}, {1.0, -100, 0}, {0.5, 0.25, 0.75}};
  for (const Case& c : cases) {
    player.seek_to(c.from);
    player.seek_by(c.by);
    EXPECT_EQ(player.position, c.expected < 0 ? player.duration : c.expected) << c.from << " " << c.by;
    EXPECT_FALSE(player.ended->load());
    EXPECT_FALSE(player.last_tick);
    EXPECT_EQ(player.last_frame_time, -1.0);
  }
  // While the duration is unknown only the start bounds a seek.
  player.duration = 0;
  player.seek_to(1.0);
  player.seek_by(50);
  EXPECT_EQ(player.position, 51.0);
  player.seek_by(-100);
  EXPECT_EQ(player.position, 0.0);
}

TEST_F(PlayerTest, TheEndPausesAndPlayStartsAgainFromTheBeginning) {
  VideoPlayer player = open("clip_sound.mp4");
  ASSERT_TRUE(update_until(player, [&] { return player.duration > 0; }));
  player.seek_to(player.duration - 0.3);
  ASSERT_TRUE(update_until(player, [&] { return player.ended->load(); }));
  player.update(ui);
  EXPECT_TRUE(player.paused);

  player.play();
  EXPECT_FALSE(player.ended->load());
  EXPECT_FALSE(player.paused);
  player.update(ui);
  EXPECT_LT(player.position, 0.5);
  ASSERT_TRUE(update_until(player, [&] { return player.position > 0.2 && !player.paused; }));
  EXPECT_LT(player.position, 1.5);
}

TEST_F(PlayerTest, VolumeAndMuteTransitions) {
  VideoPlayer player = open("clip_sound.mp4");
  struct Step {
    float volume_before;
    bool muted_before;
    float delta;
    float volume_after;
    bool muted_after;
  };
  const Step steps[] = {
      {0.95f, false, 0.1f, 1.0f, false},
      {0.05f, true, -0.1f, 0.0f, true},   // down to 0 keeps the mute
      {0.0f, true, 0.05f, 0.05f, false},  // raising unmutes
      {0.5f, false, -0.05f, 0.45f, false},
  };
  for (const Step& s : steps) {
    player.volume = s.volume_before;
    player.muted = s.muted_before;
    player.adjust_volume(s.delta);
    EXPECT_FLOAT_EQ(player.volume, s.volume_after);
    EXPECT_EQ(player.muted, s.muted_after);
  }
  player.muted = false;
  player.toggle_mute();
  EXPECT_TRUE(player.muted);
  EXPECT_EQ(mute_status(player), "\U0001f507 Muted");
  player.volume = 0.5f;
  player.toggle_mute();
  EXPECT_EQ(mute_status(player), "\U0001f50a Unmuted (50%)");
}

TEST_F(PlayerTest, FilesThatCannotPlay) {
  auto garbage = VideoPlayer::create(video("garbage.mp4"), ui, {.audio = media::AudioOutput::Null});
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().starts_with("SetSource error: ")) << garbage.error();
}

// Sound without a picture opens without a size and plays to its end: no picture is no failure.
TEST_F(PlayerTest, SoundWithoutAPicturePlaysToItsEnd) {
  VideoPlayer sound = open("audio_only.mp4");
  ASSERT_TRUE(update_until(sound, [&] { return sound.ended->load() || sound.failure(); }));
  EXPECT_EQ(sound.failure(), std::nullopt);
  EXPECT_NEAR(sound.duration, 0.5, 0.1);
  EXPECT_EQ(sound.native_size, (FrameSize{0, 0}));
  EXPECT_FALSE(sound.texture);
}

// The engine may refuse a file only after the player stopped waiting for it (a busy machine, a slow
// disk). A pipe holds the engine's read until the wait is over; what comes through is no video.
TEST_F(PlayerTest, ARefusalAfterTheWaitIsReportedByTheUpdates) {
  TempDir dir;
  const auto pipe = dir.path() / "late.mp4";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto player = VideoPlayer::create(pipe, ui, {.audio = media::AudioOutput::Null});
  ASSERT_TRUE(player) << player.error();
  EXPECT_FALSE(player->failure());

  const int fd = ::open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string garbage(4096, 'x');
  EXPECT_EQ(::write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
  ::close(fd);

  ASSERT_TRUE(update_until(*player, [&] { return player->failure().has_value(); }));
  EXPECT_TRUE(player->failure()->starts_with("SetSource error: ")) << *player->failure();
}

TEST_F(PlayerTest, DestroyingThePlayerReleasesItsTexture) {
  const size_t before = shell.live_textures().size();
  {
    VideoPlayer player = open("clip_silent.mov");
    ASSERT_TRUE(update_until(player, [&] { return bool(player.texture); }));
    EXPECT_EQ(shell.live_textures().size(), before + 1);
  }
  shell.frame([](Frame&) {});
  EXPECT_EQ(shell.live_textures().size(), before);
}

}  // namespace
}  // namespace kavlo
