#pragma once
// A picture too large for one frame's upload goes up to the GPU in bands, a frame's share at a time.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace kavlo {

// What one frame may spend on uploading. No more rows are begun once either is spent.
struct UploadShare {
  std::chrono::nanoseconds time;
  size_t bytes = 0;
};

// About 10 ms of a 60 Hz frame, so that the frame's own drawing still fits: with the software GL
// driver a band costs about 2 ms a MiB, its fresh memory zero-filled page by page
// (bench/texture_bench.sh). The bytes bound what a fast driver's frame takes on.
inline constexpr UploadShare kFrameShare{std::chrono::milliseconds(10), size_t(8) << 20};

// Adds the next bands of `picture` to `bands` (top to bottom, as far as made) until the share is
// spent; `elapsed` gives the time since this frame's upload began.
void upload_bands(const std::shared_ptr<TextureStore>& store, std::string_view name, const RgbaImage& picture,
                  std::vector<Band>& bands, const UploadShare& share,
                  const std::function<std::chrono::nanoseconds()>& elapsed);

// Whether every row of a picture `height` rows high is in `bands`.
bool bands_complete(const std::vector<Band>& bands, uint32_t height);

}  // namespace kavlo
