#pragma once
// A media engine on libmpv: one video source, decoded in the background, whose current frame is
// rendered on request into a CPU BGRA bitmap. The engine reports its progress through an event
// callback called on the engine's own thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavlo::media {

// The engine's notifications, numbered as media engines number them.
enum class EngineEvent : uint32_t {
  LoadStart = 1,
  Error = 5,            // the file cannot be played, or its stream ended without a frame
  LoadedMetadata = 10,  // the video size (or its absence) is known
  CanPlay = 14,         // the first frame is decoded
};

// Called on the engine's thread; must only record what it needs and return.
using EventNotify = std::function<void(EngineEvent event, uint64_t param1, uint32_t param2)>;

// A CPU bitmap of 32-bit BGRA pixels. Rows are `stride` bytes apart (a multiple of 64).
struct BgraBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> data;

  static std::expected<BgraBitmap, std::string> create(uint32_t width, uint32_t height);
};

struct EngineOptions {
  bool force_mute = false;    // no audio output at all
  bool single_frame = false;  // only the first frame is wanted: a lean, single-threaded pipeline
};

class MediaEngine {
 public:
  static std::expected<std::unique_ptr<MediaEngine>, std::string> create(EngineOptions options,
                                                                         EventNotify notify);
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Starts loading the file (paused on its first frame); progress arrives as events.
  std::expected<void, std::string> set_source(const std::string& utf8_path);

  // The video's display size, or 0 x 0 while unknown or when there is no video.
  struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
  };
  Size native_video_size() const;

  // Renders the current frame scaled to the whole bitmap. When none has been decoded yet, waits
  // for the first one, or until the engine has ended or failed the stream without one.
  std::expected<void, std::string> transfer_video_frame(BgraBitmap& target);

  // Stops the engine; later calls fail. Also done by the destructor.
  void shutdown();

 private:
  struct State;
  explicit MediaEngine(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kavlo::media
