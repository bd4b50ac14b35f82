#pragma once
// Decoding, path identity, the loader threads and folder listing.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "rgba_image.h"

namespace kavlo {

// ---- Decoding ----

// ---- Path identity ----

// ---- Loader threads ----

// ---- Folder listing ----

}  // namespace kavlo
