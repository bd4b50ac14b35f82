#pragma once
// The program's window icon, drawn procedurally.
#include <cstdint>

#include "base/rgba_image.h"

namespace kavlo {

// An N x N icon, straight RGBA. The same size always gives the same pixels; 0 gives an empty image.
RgbaImage make_icon(uint32_t size);

}  // namespace kavlo
