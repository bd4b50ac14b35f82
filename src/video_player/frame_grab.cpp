#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "base/utf8.h"
#include "platform/media_engine.h"
#include "video_player.h"

namespace kavlo {
namespace {

// The engine tells when it has read the container, and fails a file it cannot read; however
// long that takes on a busy machine. The limit only stops a grab on an engine that never answers.
constexpr auto kReadyWait = std::chrono::seconds(15);
constexpr auto kReadyPoll = std::chrono::milliseconds(20);

// Half away from zero, negative as 0, at least 1.
uint32_t round_side(float value) {
  const float rounded = std::round(value);
  return rounded < 1.0f ? 1u : static_cast<uint32_t>(rounded);
}

}  // namespace

FrameSize fit_video_frame(uint32_t video_w, uint32_t video_h, uint32_t box_w, uint32_t box_h) {
  const float aspect = static_cast<float>(video_w) / static_cast<float>(video_h);
  FrameSize size{box_w, round_side(static_cast<float>(box_w) / aspect)};
  if (size.height > box_h) size = {round_side(aspect * static_cast<float>(box_h)), box_h};
  return {std::max(size.width, 1u), std::max(size.height, 1u)};
}

std::expected<RgbaImage, std::string> grab_video_frame(const std::filesystem::path& path, uint32_t max_w,
                                                       uint32_t max_h) {
  if (!is_valid_utf8(path.native())) return std::unexpected(std::string("Invalid path string"));

  auto ready = std::make_shared<std::atomic<bool>>(false);
  auto engine = media::MediaEngine::create(
      {.force_mute = true, .single_frame = true}, [ready](media::EngineEvent event, uint64_t, uint32_t) {
        if (event == media::EngineEvent::LoadedMetadata || event == media::EngineEvent::CanPlay ||
            event == media::EngineEvent::Error)
          ready->store(true);
      });
  if (!engine) return std::unexpected("CreateInstance error: " + engine.error());

  // An absolute path, so that no file name is ever taken for a protocol prefix.
  std::error_code ignored;
  const auto source = std::filesystem::absolute(path, ignored);
  if (auto set = (*engine)->set_source(source.native()); !set)
    return std::unexpected("SetSource error: " + set.error());

  const auto started = std::chrono::steady_clock::now();
  while (!ready->load() && std::chrono::steady_clock::now() - started < kReadyWait)
    std::this_thread::sleep_for(kReadyPoll);

  const auto video = (*engine)->native_video_size();
  if (video.width == 0 || video.height == 0)
    return std::unexpected(std::string("Failed to obtain video dimensions for thumbnail"));

  const FrameSize size = fit_video_frame(video.width, video.height, max_w, max_h);
  auto bitmap = media::BgraBitmap::create(size.width, size.height);
  if (!bitmap) return std::unexpected("CreateBitmap error: " + bitmap.error());
  if (auto transferred = (*engine)->transfer_video_frame(*bitmap); !transferred)
    return std::unexpected("TransferFrame error: " + transferred.error());

  RgbaImage image{size.width, size.height, {}};
  image.pixels.resize(size_t(size.width) * size.height * 4);
  for (uint32_t y = 0; y < size.height; ++y) {
    const uint8_t* in = bitmap->data.data() + y * bitmap->stride;
    uint8_t* out = image.pixels.data() + size_t(y) * size.width * 4;
    for (uint32_t x = 0; x < size.width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  (*engine)->shutdown();
  return image;
}

}  // namespace kavlo
