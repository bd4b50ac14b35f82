#pragma once
// The start-up's first look at a JPEG: decoded from the moment the program starts, while
// the rest of it is still being loaded, and handed over once the App's side is there to take it.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "image_decode.h"
#include "platform/shell/early_picture.h"
#include "viewer.h"

namespace kavlo {

// A quick look at a JPEG while its full decode runs: the picture decoded at the smallest of 1/8,
// 1/4 and 1/2 of its size that is at least nine tenths of its size fitted into box_w x box_h (or
// whole when none is), upright, with the full picture's size in `width` and `height`. None for
// other formats (only their first bytes are read) and on any failure (the full decode reports
// those).
std::optional<LoadedImage> load_first_look(const std::filesystem::path& path, uint32_t box_w, uint32_t box_h);

// Offers `shown` to the early picture for what the fitted view would draw of the picture `loaded`
// stands for, placed as `view` draws it.
void offer_early(EarlyPicture& early, std::shared_ptr<const RgbaImage> shown, const LoadedImage& loaded,
                 const Viewer& view);

class FirstLook {
 public:
  using Spawner = std::function<std::expected<void, std::string>(std::string name, std::function<void()> body)>;
  using Taker = std::function<void(LoadedImage look)>;

  // Decodes the first look of `path` for the screen on a thread from `spawn`; none when the
  // thread does not start.
  static std::shared_ptr<FirstLook> start(const std::filesystem::path& path, const Spawner& spawn);

  const std::filesystem::path& path() const { return path_; }
  // `take` gets the look once: at once when it is decoded already, else on the decoding thread
  // when it is. Never when the file has none.
  void hand_to(Taker take);
  // The look is also offered to `early`, placed as `view` draws it, as soon as it is decoded: before
  // it is handed over. Only the first call counts.
  void show_in(std::shared_ptr<EarlyPicture> early, const Viewer& view);
  // A look that is the whole picture is the full decode itself: it goes to the one caller of this,
  // once it is decoded, and never to hand_to's taker. None, as soon as the header says the look is
  // reduced, or when the file has none or its decode fails.
  std::optional<LoadedImage> take_whole();

 private:
  explicit FirstLook(std::filesystem::path path) : path_(std::move(path)) {}
  void planned(bool whole);
  void decoded(std::optional<LoadedImage> look);
  void offer(LoadedImage& look);

  struct Shown {
    std::shared_ptr<EarlyPicture> early;
    Viewer view;
  };

  const std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<bool> whole_;  // known once the header is read, or the file has no look
  bool done_ = false;
  std::optional<LoadedImage> look_;
  Taker taker_;
  std::optional<Shown> shown_;
};

}  // namespace kavlo
