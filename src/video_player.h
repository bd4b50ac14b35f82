#pragma once
// Video playback and first-frame stills.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "rgba_image.h"

namespace kavlo {

// The video's first frame, fitted into max_w x max_h, opaque.
std::expected<RgbaImage, std::string> grab_video_frame(const std::filesystem::path& path,
                                                       uint32_t max_w, uint32_t max_h);

}  // namespace kavlo
