#pragma once
// A media engine on libmpv: one video source, decoded in the background, whose current frame is
// drawn with OpenGL into a texture of the caller's GL context (playback), or rendered on request
// into a CPU BGRA bitmap (stills, and where there is no GL context). The engine reports its
// progress through an event callback called on the engine's own thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gl_lookup.h"

namespace kavlo::media {

// The engine's notifications, numbered as media engines number them.
enum class EngineEvent : uint32_t {
  LoadStart = 1,
  Error = 5,            // the file cannot be played, or its stream ended without a frame
  LoadedMetadata = 10,  // the video size (or its absence) is known
  CanPlay = 14,         // the first frame is decoded
  CanPlayThrough = 15,  // playback can start (after loading and after each seek)
  Ended = 19,           // playback stands at the end of the stream
};

// Called on the engine's thread; must only record what it needs and return.
using EventNotify = std::function<void(EngineEvent event, uint64_t param1, uint32_t param2)>;

// A CPU bitmap of 32-bit BGRA pixels. Rows are `stride` bytes apart (a multiple of 64).
struct BgraBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> data;

  [[nodiscard]] static std::expected<BgraBitmap, std::string> create(uint32_t width, uint32_t height);
};

// Where the sound goes: the system's default output, or nowhere (a machine without a sound
// device; playback keeps its timing).
enum class AudioOutput : uint8_t { Default, Null };

// An RGBA8 texture of the caller's GL context that frames are drawn into.
struct GlTarget {
  uint32_t texture = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const GlTarget&) const = default;
};

struct EngineOptions {
  bool force_mute = false;    // no audio output at all
  bool single_frame = false;  // only the first frame is wanted: a lean, single-threaded pipeline
  AudioOutput audio = AudioOutput::Default;
  // Frames are drawn with OpenGL by draw_frame: the engine is then made, used and destroyed on
  // the thread whose GL context this looks into, with that context current. Else frames are
  // rendered into CPU bitmaps.
  GlLookup gl = nullptr;
  // Called on the engine's thread whenever a new frame is due to be transferred or drawn.
  std::function<void()> new_frame{};
};

// What the engine says about the newest frame: its serial number (new frames have new numbers),
// no frame yet, or a failure (the engine has shut down).
struct StreamTick {
  enum class Kind : uint8_t { Frame, NoFrame, Failed } kind = Kind::Failed;
  int64_t serial = 0;
};

class MediaEngine {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<MediaEngine>, std::string> create(EngineOptions options,
                                                                                       EventNotify notify);
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Starts loading the file (paused on its first frame); progress arrives as events.
  [[nodiscard]] std::expected<void, std::string> set_source(const std::string& utf8_path);

  // The video's display size, or 0 x 0 while unknown or when there is no video.
  struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
  };
  Size native_video_size() const;

  // OpenGL engines: draws the current frame scaled to the whole target when a new one is due or
  // the target is not the last one drawn into. Whether it drew; never waits.
  [[nodiscard]] std::expected<bool, std::string> draw_frame(const GlTarget& target);

  // Bitmap engines: renders the current frame scaled to the whole bitmap. When none has been decoded yet, waits
  // for the first one, or until the engine has ended or failed the stream without one.
  [[nodiscard]] std::expected<void, std::string> transfer_video_frame(BgraBitmap& target);

  // Bitmap engines: renders the current frame scaled to the whole bitmap, without waiting: fails while no frame
  // has been decoded. The pixels are B, G, R, A with A = 255.
  [[nodiscard]] std::expected<void, std::string> render_frame(BgraBitmap& target);

  // Playback. The setters queue their request and return at once; the getters read what the
  // engine last reported (a seek shows its target until the engine has moved there).
  void play();
  void pause();
  void set_current_time(double seconds);
  void set_volume(double volume);  // 0..1
  void set_muted(bool muted);
  // One frame forward, staying paused. False when the engine cannot step.
  [[nodiscard]] bool frame_step();
  double current_time() const;
  double duration() const;  // 0 while unknown
  bool is_paused() const;
  StreamTick video_stream_tick() const;
  // The frames the engine dropped or skipped since the file was loaded.
  int64_t dropped_frames() const;
  // The engine's text for why the source cannot be played, once it has said so.
  std::optional<std::string> failure() const;

  // Stops the engine; later calls fail. Also done by the destructor.
  void shutdown();

 private:
  struct State;
  explicit MediaEngine(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kavlo::media
