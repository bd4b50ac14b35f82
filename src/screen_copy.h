#pragma once
// The screen-size copy of a decoded picture: what the fitted view draws, made next to the decode
// so that the UI thread uploads a few megabytes instead of the whole picture.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "image_decode.h"

namespace kavlo {

struct ScreenBox {
  uint32_t width = 0, height = 0;
};

// The whole screen the window can cover, asked of the display server once; without one the
// most common screen.
ScreenBox screen_copy_box();

// Fills `loaded.screen` with its picture box-filtered into `box` when the picture is larger;
// false when `stop` said so first (the screen copy is then left null).
bool add_screen_copy(LoadedImage& loaded, ScreenBox box, const StopCheck& stop = {});

// A decode's result with its screen copy for screen_copy_box(); codec::kDecodeStopped once `stop`
// says so while it is made.
[[nodiscard]] std::expected<LoadedImage, std::string> with_screen_copy(std::expected<LoadedImage, std::string> result,
                                                                       const StopCheck& stop = {});

// Whether the picture is held as its screen copy alone, without its full pixels.
inline bool is_screen_copy_only(const LoadedImage& loaded) { return loaded.image.pixels.empty() && loaded.screen; }

// The picture without its full pixels: its screen copy (shared, not copied), size, name and path.
// Only for one that has a screen copy.
LoadedImage screen_copy_only(const LoadedImage& loaded);

// The picture as the fitted view needs it: a large JPEG as its screen copy for screen_copy_box()
// alone, from the decoder's reduction; any other picture whole, with its screen copy when larger
// than the screen. codec::kDecodeStopped once `stop` says so.
[[nodiscard]] std::expected<LoadedImage, std::string> load_shown(const std::filesystem::path& path,
                                                                 const StopCheck& stop = {});

// As load_shown, but a picture decoded whole is given as its screen copy alone; one that fits the
// screen is given whole.
[[nodiscard]] std::expected<LoadedImage, std::string> load_screen_copy(const std::filesystem::path& path,
                                                                       const StopCheck& stop = {});

// What the fitted view draws of a picture: its screen copy, or the picture itself when it has none.
inline const RgbaImage& screen_image(const LoadedImage& loaded) {
  return loaded.screen ? *loaded.screen : loaded.image;
}

}  // namespace kavlo
