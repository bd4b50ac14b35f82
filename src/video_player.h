#pragma once
// Video playback and first-frame stills.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/rgba_image.h"

namespace kavlo {

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The size of a video_w x video_h frame fitted into the box (scaled up or down), in 32-bit floats.
FrameSize fit_video_frame(uint32_t video_w, uint32_t video_h, uint32_t box_w, uint32_t box_h);

// The video's first frame, fitted into max_w x max_h, opaque.
std::expected<RgbaImage, std::string> grab_video_frame(const std::filesystem::path& path,
                                                       uint32_t max_w, uint32_t max_h);

// ---- Control bar ----

// A time as the control bar and the information bar show it: "mm:ss", from one hour "hh:mm:ss"
// (hours as wide as they need); whole seconds rounded half away from zero; "00:00" for a negative
// or not finite value.
std::string format_duration(double seconds);

}  // namespace kavlo
