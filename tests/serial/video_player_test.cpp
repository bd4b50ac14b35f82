// The player on real files, with the sound sent nowhere, drawing its frames with OpenGL as in the
// window: into a texture of a hidden window's context on a private X server. Times come from the
// engine's own clock, so the checks wait for conditions with generous deadlines instead of
// sleeping fixed times.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/shell/headless.h"
#include "platform/shell/scoped_env.h"
#include "platform/shell/textures.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "video_player.h"

namespace kavlo {
namespace {

std::filesystem::path video(const char* name) { return fixture_dir() / "videos" / name; }

constexpr double kFrame = 1.0 / 30.0;

// The texture's pixels as RGBA rows, the top row first.
RgbaImage read_texture(const Texture& texture) {
  RgbaImage image{texture.width(), texture.height(), PixelBytes(size_t(texture.width()) * texture.height() * 4, 0)};
  glBindTexture(GL_TEXTURE_2D, gl_texture(texture.id()));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  return image;
}

const uint8_t* pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
  return image.pixels.data() + (size_t(y) * image.width + x) * 4;
}

enum class Colour { Red, Green, Blue };

bool is(const uint8_t* p, Colour colour) {
  switch (colour) {
    case Colour::Red:
      return p[0] > 200 && p[1] < 60 && p[2] < 60;
    case Colour::Green:  // as the encoder's green: half bright
      return p[0] < 60 && p[1] > 100 && p[2] < 60;
    case Colour::Blue:
      return p[0] < 60 && p[1] < 60 && p[2] > 200;
  }
  return false;
}

// Red on the left, blue on the right, opaque, as most fixtures are made.
void expect_red_left_blue_right(const RgbaImage& image) {
  const uint32_t y = image.height / 2;
  EXPECT_TRUE(is(pixel(image, image.width / 8, y), Colour::Red));
  EXPECT_TRUE(is(pixel(image, image.width * 7 / 8, y), Colour::Blue));
  for (size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 255) << i;
}

// A hidden window's GL 3.3 core context, current on the test's thread, on an X server of the
// suite's own, as the window makes it.
struct PlayerTest : testing::Test {
  static void SetUpTestSuite() {
    // Loaded for the life of the process, as the program keeps it: unloaded with SDL's video after
    // each test, the driver's allocations for the display would be left behind by a library gone.
    preload_gl_driver();
    server = new Xvfb("1280x720x24");
    display = new shell::ScopedEnv("DISPLAY", server->display().c_str());
  }
  static void TearDownTestSuite() {
    delete display;
    delete server;
  }
  void SetUp() override {
    if (server->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("player", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(window) << SDL_GetError();
    gl = SDL_GL_CreateContext(window);
    ASSERT_TRUE(gl) << SDL_GetError();
  }
  void TearDown() override {
    textures->release_retired();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
  }

  static inline Xvfb* server = nullptr;
  static inline shell::ScopedEnv* display = nullptr;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  std::shared_ptr<shell::GlTextureStore> textures = std::make_shared<shell::GlTextureStore>(&SDL_GL_GetProcAddress);
  std::vector<ViewportCommand> commands;
  UiContext ui{std::make_shared<ShellContext>(), textures, commands};

  // Drawn by the GPU, as on a machine with one (here that is Mesa's software renderer).
  VideoPlayer open(const char* name, FramePath frames = FramePath::Gpu) {
    auto player = VideoPlayer::create(video(name), ui, {.audio = media::AudioOutput::Null, .frames = frames});
    EXPECT_TRUE(player) << name << ": " << (player ? "" : player.error());
    return std::move(*player);
  }
  void check_upright(const char* name, FramePath frames);
  void check_frames(FramePath frames);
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
  // Paused at `at` with that frame drawn.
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
    ASSERT_TRUE(update_until(player, [&] { return player.shows_frame() && player.duration > 0; }));
    EXPECT_TRUE(player.gpu_frames);
    EXPECT_EQ(player.native_size, (FrameSize{320, 240}));
    EXPECT_EQ(player.texture.width(), 320u);
    EXPECT_NEAR(player.duration, 2.0, 0.1);
    // Playing: the position moves and new frames keep coming.
    const int64_t first_tick = player.last_tick.value_or(-1);
    ASSERT_TRUE(update_until(player, [&] { return player.position > 0.3; }));
    EXPECT_NE(player.last_tick.value_or(-1), first_tick);
  }
}

TEST_F(PlayerTest, LargeVideosAreDrawnAtMost2048Wide) {
  VideoPlayer player = open("uhd.mp4");
  ASSERT_TRUE(update_until(player, [&] { return player.shows_frame(); }));
  EXPECT_EQ(player.native_size, (FrameSize{3840, 2160}));
  EXPECT_EQ(player.output_size, (FrameSize{2048, 1152}));
  EXPECT_EQ(player.texture.width(), 2048u);
  EXPECT_EQ(player.texture.height(), 1152u);
  expect_red_left_blue_right(read_texture(player.texture));
}

// Phone videos play upright: the frames are 240 x 320, red on the left, blue on the right; the
// GPU's renderer turns them itself, the bitmaps are turned by a filter.
TEST_F(PlayerTest, TurnedVideosPlayUpright) {
  for (const FramePath frames : {FramePath::Gpu, FramePath::Cheapest}) {
    for (const char* name : {"rotated_90.mp4", "rotated_180.mp4", "rotated_270.mp4", "rotated_90.mov",
                             "rotated_180.mov", "rotated_270.mov"}) {
      SCOPED_TRACE(std::string(name) + (frames == FramePath::Gpu ? " GPU" : " cheapest"));
      check_upright(name, frames);
    }
  }
}

void PlayerTest::check_upright(const char* name, FramePath frames) {
  VideoPlayer player = open(name, frames);
  ASSERT_TRUE(update_until(player, [&] { return player.shows_frame() && player.position > 0.3; }));
  EXPECT_EQ(player.native_size, (FrameSize{240, 320}));
  EXPECT_EQ(player.rotation, 0);  // the player's own turn starts from the upright picture
  ASSERT_EQ((FrameSize{player.texture.width(), player.texture.height()}), (FrameSize{240, 320}));
  expect_red_left_blue_right(read_texture(player.texture));
}

// The frame in the texture is the clip's, the right way up; a later frame is drawn over it in the
// same texture, and the window is told that it changed. Drawn by the GPU, and on a software GL
// renderer (as here) rendered into a bitmap that goes up as it is.
TEST_F(PlayerTest, FramesShowTheClipAndReplaceEachOther) {
  for (const FramePath frames : {FramePath::Gpu, FramePath::Cheapest}) {
    SCOPED_TRACE(frames == FramePath::Gpu ? "GPU" : "cheapest");
    check_frames(frames);
  }
}

void PlayerTest::check_frames(FramePath frames) {
  VideoPlayer player = open("swapping.mp4", frames);
  EXPECT_EQ(player.gpu_frames, frames == FramePath::Gpu);
  player.pause();
  ASSERT_TRUE(update_until(player, [&] { return player.shows_frame(); }));
  const ImTextureID id = player.texture.id();
  const uint64_t changes = textures->changes();
  struct Quarter {
    uint32_t x, y;
  };
  const Quarter top_left{80, 60}, top_right{240, 60}, bottom_left{80, 180}, bottom_right{240, 180};
  auto shows = [&](Colour left, Colour right) {
    const RgbaImage image = read_texture(player.texture);
    return is(pixel(image, top_left.x, top_left.y), left) && is(pixel(image, top_right.x, top_right.y), right) &&
           is(pixel(image, bottom_left.x, bottom_left.y), Colour::Green) &&
           is(pixel(image, bottom_right.x, bottom_right.y), Colour::Green);
  };
  EXPECT_TRUE(shows(Colour::Red, Colour::Blue));

  player.seek_to(1.5);
  ASSERT_TRUE(update_until(player, [&] { return shows(Colour::Blue, Colour::Red); }));
  EXPECT_EQ(player.texture.id(), id);
  EXPECT_GT(textures->changes(), changes);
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
  GLuint name = 0;
  {
    VideoPlayer player = open("clip_silent.mov");
    ASSERT_TRUE(update_until(player, [&] { return player.shows_frame(); }));
    name = gl_texture(player.texture.id());
    EXPECT_TRUE(glIsTexture(name));
  }
  textures->release_retired();
  EXPECT_FALSE(glIsTexture(name));
}

// Without a GL context (the windowless shell) the engine renders into a bitmap, which goes up as
// the texture's pixels, each new frame over the last.
TEST(PlayerWithoutGpu, UploadsTheRenderedFrames) {
  HeadlessShell shell;
  UiContext ui = shell.ui();
  auto player = VideoPlayer::create(video("clip_silent.mov"), ui, {.audio = media::AudioOutput::Null});
  ASSERT_TRUE(player) << player.error();
  EXPECT_FALSE(player->gpu_frames);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto updates = [&] {
    const auto live = shell.live_textures();
    return live.empty() ? 0 : live.back().updates;
  };
  while (updates() < 5 && std::chrono::steady_clock::now() < deadline) {
    player->update(ui);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(player->shows_frame());
  EXPECT_GE(updates(), 5u);
  ASSERT_EQ(shell.live_textures().size(), 1u);
  EXPECT_EQ(shell.live_textures().back().width, 320u);
}

}  // namespace
}  // namespace kavlo
