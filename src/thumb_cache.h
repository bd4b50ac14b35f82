#pragma once
// The per-folder thumbnail database and the folder write test.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/rgba_image.h"
#include "platform/kv_store.h"

namespace kavlo {

// The box every thumbnail is fitted into.
inline constexpr uint32_t kThumbMaxWidth = 512;
inline constexpr uint32_t kThumbMaxHeight = 384;

// Whether a probe file can be created in the folder (it is removed again).
bool is_dir_writable(const std::filesystem::path& folder);

// What a record must match to still describe its file: the file's size and modification time
// in whole milliseconds (0 before 1970).
struct ThumbStamp {
  uint64_t size = 0;
  uint64_t mtime_ms = 0;
  bool operator==(const ThumbStamp&) const = default;
};

// The file's stamp now; none when its metadata cannot be read.
std::optional<ThumbStamp> thumb_stamp(const std::filesystem::path& path);

// The handle of one folder's thumbnail database ".kavlo_thumbs.db", keyed by file name.
// Copies share the open database, which is closed when the last copy goes. A handle and its
// copies are used by one thread at a time; between threads it is moved, or kept behind a mutex.
// Reading never reports: anything that cannot be read is a miss.
class ThumbCache {
 public:
  // Opens the folder's database. In a writable folder a missing one is created and a damaged
  // or foreign one replaced; in any other folder only an existing database is opened and
  // nothing is ever written.
  static std::optional<ThumbCache> open(const std::filesystem::path& folder);

  // The stored thumbnail of the file, when the file's size and modification time still match.
  std::optional<RgbaImage> get(const std::filesystem::path& path) const;
  // Stores the file's thumbnail (JPEG when fully opaque, else PNG) under its name. `read_at` is
  // the stamp the file had when the thumbnail was read from it: a file changed since gets no
  // record, as the thumbnail may show what it held before.
  [[nodiscard]] std::expected<void, std::string> put(const std::filesystem::path& path, const RgbaImage& image,
                                                     std::optional<ThumbStamp> read_at = std::nullopt);
  [[nodiscard]] std::expected<void, std::string> remove(const std::filesystem::path& path);
  // Deletes every record whose key is not the file name of one of the paths.
  void retain_only(std::span<const std::filesystem::path> paths);

  const std::filesystem::path& db_path() const { return db_path_; }
  bool writable() const { return writable_; }

 private:
  ThumbCache(std::filesystem::path db_path, kv::Database db, bool writable);

  std::filesystem::path db_path_;
  kv::Database db_;
  bool writable_;
};

}  // namespace kavlo
