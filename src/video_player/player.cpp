// The video player: creation with the readiness wait, the per-frame update and the operations.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "base/utf8.h"
#include "video_player.h"

namespace kavlo {
namespace {

// How long create waits for a readiness event; after that the player is returned anyway, and
// update fills in duration and size once the engine knows them.
constexpr auto kReadyWait = std::chrono::milliseconds(800);
constexpr auto kReadyPoll = std::chrono::milliseconds(15);
// New frames wake the UI themselves; this only keeps the time moving between them.
constexpr auto kPlayingRepaint = std::chrono::milliseconds(100);
// While playing with failing stream ticks, a frame is rendered again once position drifts more
// than this from the last copied frame's time.
constexpr double kStaleSeconds = 0.016;
// play restarts from 0 when position is within this of the known end.
constexpr double kEndSlack = 0.05;
// The seek next_frame falls back on when the engine cannot step a frame.
constexpr double kStepSeconds = 1.0 / 30.0;

uint64_t size_of_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // An unreadable file reports size 0.
  return ec ? 0 : size;
}

// NaN, infinite, zero and negative durations all become 0, which the player treats as unknown.
double known_duration(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

bool known(FrameSize size) { return size.width != 0 && size.height != 0; }

FrameSize engine_size(const media::MediaEngine& engine) {
  const auto size = engine.native_video_size();
  return {size.width, size.height};
}

}  // namespace

std::expected<VideoPlayer, std::string> VideoPlayer::create(const std::filesystem::path& path, UiContext& ui,
                                                            PlayerOptions options) {
  VideoPlayer player;
  player.file_size = size_of_file(path);
  player.ready = std::make_shared<std::atomic<bool>>(false);
  player.ended = std::make_shared<std::atomic<bool>>(false);
  player.failed = std::make_shared<std::atomic<bool>>(false);
  // The callback holds its own shared_ptr copies of the flags rather than a pointer to the player,
  // which is moved out on return.
  auto notify = [ready = player.ready, ended = player.ended, failed = player.failed](media::EngineEvent event, uint64_t,
                                                                                     uint32_t) {
    switch (event) {
      case media::EngineEvent::LoadedMetadata:
      case media::EngineEvent::CanPlay:
      case media::EngineEvent::CanPlayThrough:
        ready->store(true);
        break;
      case media::EngineEvent::Ended:
        ended->store(true);
        break;
      case media::EngineEvent::Error:
        failed->store(true);
        break;
      default:
        break;
    }
  };
  // Captures by reference, so it is only used inside create.
  auto make_engine = [&](GlLookup gl) {
    return media::MediaEngine::create(
        {.audio = options.audio, .gl = gl, .new_frame = [ctx = ui.context()] { ctx->request_repaint(); }}, notify);
  };
  // On a software GL renderer the engine's shaders cost more than its bitmaps' upload (a 1080p30
  // clip full screen: about twice the CPU, and frames missed; bench/video_play_bench.sh).
  const TextureStore& store = *ui.textures();
  // GPU frames are used when the options ask for them or when the GL renderer is not a software
  // one.
  const bool gpu = options.frames == FramePath::Gpu || !store.software_gl();
  const GlLookup gl = gpu ? store.gl_lookup() : nullptr;
  auto engine = make_engine(gl);
  // Set before the fallback below, so it is true only when the engine was made with the GL lookup.
  player.gpu_frames = engine && gl;
  // A GL driver the engine cannot draw with: frames are rendered into bitmaps instead.
  if (!engine && gl) engine = make_engine(nullptr);
  if (!engine) return std::unexpected("CreateInstance error: " + engine.error());
  player.engine = std::move(*engine);

  if (!is_valid_utf8(path.native())) return std::unexpected(std::string("Invalid path string"));
  // An absolute path, so that no file name is ever taken for a protocol prefix.
  std::error_code ignored;
  const auto source = std::filesystem::absolute(path, ignored);
  if (auto set = player.engine->set_source(source.native()); !set)
    return std::unexpected("SetSource error: " + set.error());

  // Ends on readiness, on a failure event, or after kReadyWait; a timeout alone is not an error.
  const auto started = std::chrono::steady_clock::now();
  while (!player.ready->load() && !player.failed->load() && std::chrono::steady_clock::now() - started < kReadyWait)
    std::this_thread::sleep_for(kReadyPoll);
  // The engine refused the file: it cannot be played at all.
  if (auto refused = player.failure()) return std::unexpected(*refused);

  player.duration = known_duration(player.engine->duration());
  player.native_size = engine_size(*player.engine);
  // Fails without a drawn frame while the video size is still unknown; update tries again each
  // frame.
  player.copy_frame(ui);
  player.engine->play();
  return player;
}

std::optional<std::string> VideoPlayer::failure() const {
  if (!failed || !failed->load()) return std::nullopt;
  // The engine's own message when it has one, otherwise a generic one.
  return "SetSource error: " + engine->failure().value_or("the file cannot be played");
}

VideoPlayer::~VideoPlayer() {
  // A moved-from player has no engine and shuts nothing down.
  if (engine) shutdown();
}

bool VideoPlayer::copy_frame(UiContext& ui) {
  if (!known(native_size)) return false;
  prepare_targets(ui, native_size.width, native_size.height);
  return transfer_frame();
}

bool VideoPlayer::update(UiContext& ui) {
  // Size and duration are polled until known, since create may return before the engine has read
  // them.
  if (!known(native_size)) native_size = engine_size(*engine);
  if (duration <= 0) duration = known_duration(engine->duration());
  position = engine->current_time();
  // A finished clip counts as paused even if the engine does not report it so.
  paused = engine->is_paused() || ended->load();

  // The engine draws a frame only when it is new to the texture.
  const bool copied = gpu_frames ? copy_frame(ui) : copy_new_frame(ui);
  // Only while playing, so the shown time keeps moving between new frames.
  if (!paused) ui.request_repaint_after(kPlayingRepaint);
  return copied;
}

// Frame ticks copy when the serial differs from the last one seen. NoFrame copies only when
// nothing is drawn yet, or while paused after a stop or seek (last_frame_time < 0). Failed also
// copies while playing once the frame is stale: position 1.00 against 0.98 differs by 0.02 >
// 0.016.
bool VideoPlayer::copy_new_frame(UiContext& ui) {
  const media::StreamTick tick = engine->video_stream_tick();
  bool copy = false;
  switch (tick.kind) {
    case media::StreamTick::Kind::Frame:
      copy = last_tick != tick.serial;
      last_tick = tick.serial;
      break;
    case media::StreamTick::Kind::NoFrame:
      copy = !drawn || (paused && last_frame_time < 0);
      break;
    case media::StreamTick::Kind::Failed:
      copy = !drawn || (paused ? last_frame_time < 0 : std::abs(position - last_frame_time) > kStaleSeconds);
      break;
  }
  return copy && copy_frame(ui);
}

// With duration 10, position 9.96 is past 9.95, so playing starts again from 0 instead of at the
// end.
void VideoPlayer::play() {
  if (ended->load() || (duration > 0 && position >= duration - kEndSlack)) {
    engine->set_current_time(0);
    ended->store(false);
  }
  engine->play();
  paused = false;
}

void VideoPlayer::pause() {
  engine->pause();
  paused = true;
}

void VideoPlayer::stop() {
  engine->pause();
  engine->set_current_time(0);
  paused = true;
  // Clearing the serial and the frame time makes the next update copy the frame at 0 even while
  // paused.
  last_tick.reset();
  position = 0;
  last_frame_time = -1.0;
}

// Pauses first so the stepped frame stays on screen; the cleared serial forces the copy.
bool VideoPlayer::next_frame(UiContext& ui) {
  pause();
  last_tick.reset();
  if (engine->frame_step()) return copy_frame(ui);
  seek_by(kStepSeconds);
  return copy_frame(ui);
}

void VideoPlayer::seek_to(double seconds) {
  // Clamped to [0, duration] when known, otherwise only kept at or above 0: -3 gives 0, and 12
  // with duration 10 gives 10.
  const double target = duration > 0 ? std::clamp(seconds, 0.0, duration) : std::max(seconds, 0.0);
  engine->set_current_time(target);
  position = target;
  ended->store(false);
  // Forgetting the last frame makes copy_new_frame copy the frame at the new position, even while
  // paused.
  last_tick.reset();
  last_frame_time = -1.0;
}

// Relative to the position last polled by update or set by a seek.
void VideoPlayer::seek_by(double seconds) { seek_to(position + seconds); }

void VideoPlayer::toggle_mute() {
  muted = !muted;
  engine->set_muted(muted);
}

void VideoPlayer::adjust_volume(float delta) {
  // Kept in [0, 1]: 0.95 + 0.1 gives 1.0.
  volume = std::min(1.0f, std::max(0.0f, volume + delta));
  engine->set_volume(volume);
  // Raising the volume above 0 also lifts a mute.
  if (volume > 0 && muted) {
    muted = false;
    engine->set_muted(false);
  }
}

void VideoPlayer::shutdown() {
  // Pauses and rewinds before the engine is shut down; the destructor calls this whenever an
  // engine is held.
  stop();
  engine->shutdown();
}

}  // namespace kavlo
