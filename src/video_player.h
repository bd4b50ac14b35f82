#pragma once
// Video playback and first-frame stills.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/rgba_image.h"
#include "platform/media_engine.h"
#include "platform/shell.h"

namespace kavlo {

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The size of a video_w x video_h frame fitted into the box (scaled up or down), in 32-bit floats.
FrameSize fit_video_frame(uint32_t video_w, uint32_t video_h, uint32_t box_w, uint32_t box_h);

// The video's first frame, fitted into max_w x max_h, opaque.
[[nodiscard]] std::expected<RgbaImage, std::string> grab_video_frame(const std::filesystem::path& path, uint32_t max_w,
                                                                     uint32_t max_h);

// ---- Playback ----

// The size of the frames in the texture for a width x height video: at most 2048 on either side.
FrameSize frame_copy_size(uint32_t width, uint32_t height);

// How frames reach the texture: the cheaper way for the window's GL renderer (drawn by the GPU, or
// on a software renderer rendered into a bitmap and uploaded), or drawn by the GPU whatever it is.
enum class FramePath : uint8_t { Cheapest, Gpu };

struct PlayerOptions {
  media::AudioOutput audio = media::AudioOutput::Default;
  FramePath frames = FramePath::Cheapest;
};

// One MP4 or MOV file playing, its frames drawn into a texture: by the GPU where the texture store
// has a GL context (the window) that is not a software renderer, else rendered into a bitmap and
// uploaded. UI thread only, with
// the GL context current; the engine's notifications only set the shared flags and ask for a frame.
class VideoPlayer {
 public:
  // A playing player, or the reason why the file cannot be played. Waits at most 0.8 s for the
  // engine to know the file; what it learns later comes with the updates, a refusal included.
  [[nodiscard]] static std::expected<VideoPlayer, std::string> create(const std::filesystem::path& path, UiContext& ui,
                                                                      PlayerOptions options = {});
  VideoPlayer(VideoPlayer&&) = default;
  VideoPlayer& operator=(VideoPlayer&&) = default;
  ~VideoPlayer();

  // One GUI frame: takes in what the engine reports and draws a new frame. Whether it drew.
  bool update(UiContext& ui);
  // Why the engine gave up on the file, once it has.
  std::optional<std::string> failure() const;
  void play();
  void pause();
  // Paused and back at 0 (the stop button); `ended` stays as it is.
  void stop();
  bool next_frame(UiContext& ui);
  void seek_by(double seconds);
  // To an absolute time, kept inside 0..duration (only at or above 0 while the duration is unknown).
  void seek_to(double seconds);
  void toggle_mute();
  void adjust_volume(float delta);
  // The texture (and the bitmap) for frames of a width x height video.
  void prepare_targets(UiContext& ui, uint32_t width, uint32_t height);
  // Draws the current frame into the texture, where one has been decoded. Whether it drew.
  bool transfer_frame();
  void shutdown();

  // The texture holds a frame to show.
  bool shows_frame() const { return texture && drawn; }

  std::optional<int64_t> last_tick;  // serial of the last new frame the engine reported
  Texture texture;                   // "video_stream"; made once the size is known
  bool drawn = false;                // a frame has been drawn into the texture
  std::unique_ptr<media::MediaEngine> engine;
  std::shared_ptr<std::atomic<bool>> ready;
  std::shared_ptr<std::atomic<bool>> ended;
  std::shared_ptr<std::atomic<bool>> failed;
  uint64_t file_size = 0;
  bool gpu_frames = false;                  // the engine draws into the texture itself
  std::optional<media::BgraBitmap> target;  // what the engine renders into without a GPU
  FrameSize output_size;
  FrameSize native_size;  // 0 x 0 while unknown
  double duration = 0;    // seconds, 0 while unknown
  double position = 0;
  double last_frame_time = -1.0;  // position at the last copy; -1 forces the next one
  float volume = 1.0f;
  int32_t rotation = 0;  // clockwise degrees, in steps of 90
  bool paused = false;
  bool muted = false;
  bool flipped = false;

 private:
  VideoPlayer() = default;
  bool copy_frame(UiContext& ui);
  // Bitmap frames: copies when the engine has a new one, or the texture is stale.
  bool copy_new_frame(UiContext& ui);
};

// ---- Control bar ----

// A time as the control bar and the information bar show it: "mm:ss", from one hour "hh:mm:ss"
// (hours as wide as they need); whole seconds rounded half away from zero; "00:00" for a negative
// or not finite value.
std::string format_duration(double seconds);

// Plays a paused player or pauses a playing one; the status text of what was done.
std::string toggle_play(VideoPlayer& player);
// "🔇 Muted", or "🔊 Unmuted (n%)" with the volume.
std::string mute_status(const VideoPlayer& player);

struct ToggleFullscreenRequest {
  bool operator==(const ToggleFullscreenRequest&) const = default;
};
// What the bar's controls asked for in a frame: nothing, full screen, or a status text.
using VideoControlsResult = std::variant<std::monostate, ToggleFullscreenRequest, std::string>;

// The bar's rectangle in a view: centred, 68 high, above the bottom by 24 in full screen, else 14.
Rect video_controls_rect(const Rect& view, bool full_screen);

// The floating bar of an open video: seek track, play/pause, stop, frame step, time, and the
// right-hand group. `recent`: the pointer moved less than 2.5 s ago.
VideoControlsResult show_video_controls(UiContext& ui, VideoPlayer& player, const Rect& view, bool full_screen,
                                        bool recent, std::optional<ImVec2> pointer);

}  // namespace kavlo
