#pragma once
// Decoding, path identity, the loader threads and folder listing.
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "channel.h"
#include "folder_config.h"
#include "platform/shell.h"
#include "platform/shell_context.h"
#include "rgba_image.h"
#include "thumb_cache.h"

namespace kavlo {

// ---- Decoding ----

// One decoded picture as the GUI receives it.
struct LoadedImage {
  std::filesystem::path path;  // exactly as requested
  std::string name;            // the file name, or "unknown" when there is none or it is not UTF-8
  RgbaImage image;             // upright
  uint32_t width = 0;          // of image, after the orientation was applied
  uint32_t height = 0;
  uint64_t file_size = 0;      // 0 when the file's metadata cannot be read
};

// A decoded picture shared by the cache and the screen: a full-size picture is far too large to copy.
using SharedImage = std::shared_ptr<const LoadedImage>;

// The full-size upright picture of an image file (or the first-frame still of a video).
std::expected<LoadedImage, std::string> load_full(const std::filesystem::path& path);

// A quick look at a large JPEG while its full decode runs: the picture decoded at the smallest
// of 1/8, 1/4 and 1/2 of its size that is at least nine tenths of its size fitted into
// box_w x box_h, upright, with the full picture's size in `width` and `height`. None for other
// formats (only their first bytes are read), for pictures that would not gain from it and on any
// failure (the full decode reports those).
std::optional<LoadedImage> load_first_look(const std::filesystem::path& path, uint32_t box_w, uint32_t box_h);

// A picture fitted into max_w x max_h (small ones are enlarged); a video that cannot be sampled
// gives the placeholder.
std::expected<RgbaImage, std::string> load_thumbnail(const std::filesystem::path& path, uint32_t max_w,
                                                     uint32_t max_h);

// The reduction (8, 4, 2, or 1 for none) a JPEG thumbnail is decoded at: the largest of the
// decoder's own whose picture, turned upright, still covers the thumbnail's size in the box.
unsigned jpeg_thumbnail_denominator(uint32_t stored_w, uint32_t stored_h, std::optional<uint8_t> orientation,
                                    uint32_t max_w, uint32_t max_h);

// The primary image of a HEIC/HEIF file's whole content.
std::expected<RgbaImage, std::string> decode_heic(std::span<const uint8_t> bytes);

// The drawn stand-in for a video thumbnail: a framed play triangle.
RgbaImage video_placeholder(uint32_t max_w, uint32_t max_h);

// The text after the file name's last ".", lower-cased; empty for a name without a dot, a name
// whose only dot is its first character, "..", and an extension that is not valid UTF-8. The few
// decisions taken by name (videos, HEIF files, the format of an orientation save) use it.
std::string lower_extension(const std::filesystem::path& path);

// ---- Path identity ----

// Paths are compared as this file system reads them: whether they start at the root, then the
// components split on "/" with empty and "." components dropped. Components compare byte for
// byte: letter case counts, "\" is part of a name, ".." is a component of its own.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Hash and equality for maps and sets keyed by a path; they agree with paths_equal.
struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const noexcept;
};
struct PathEqual {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept {
    return paths_equal(a, b);
  }
};
template <typename T>
using PathMap = std::unordered_map<std::filesystem::path, T, PathHash, PathEqual>;
using PathSet = std::unordered_set<std::filesystem::path, PathHash, PathEqual>;

// The key form of a path: its components joined by single "/" (a leading "/" when it starts at the
// root, "." when it has none). Two paths have the same key form exactly when they are paths_equal.
std::filesystem::path normalize_path_string(const std::filesystem::path& path);

// Whether a and b name the same file: equal paths; equal once relative ones are read against the
// working folder; or both exist and are the same inode of the same device.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// ---- Loader threads ----

// The answer of the active and the prefetch loader: the path exactly as requested and what
// load_full gave for it.
struct LoadResult {
  std::filesystem::path path;
  std::expected<LoadedImage, std::string> result;
};

// The answer of the thumbnail loader: the path exactly as requested and its thumbnail, read from
// the folder's database or freshly decoded within 512 x 384.
struct ThumbResult {
  std::filesystem::path path;
  RgbaImage image;
};

// The active loader's mailbox: a request not yet taken is replaced by a newer one.
struct ActiveSlot {
  std::mutex mutex;
  std::optional<std::filesystem::path> request;
  std::condition_variable wake;  // signalled once per request written
};

// The open folder's thumbnail database, shared with the thumbnail loader. Whoever holds `mutex`
// makes one database call or swaps `cache`; nobody holds it while decoding or with another lock.
struct ThumbDbSlot {
  std::mutex mutex;
  std::optional<ThumbCache> cache;
};

// A path's state in ImageLoader::thumbs: sent to the thumbnail loader and not turned into a
// texture (for good when its decode failed), or ready with the texture.
struct ThumbPending {};
using ThumbSlot = std::variant<ThumbPending, Texture>;

inline constexpr uint32_t kThumbMaxWidth = 512;
inline constexpr uint32_t kThumbMaxHeight = 384;

// How many requests the thumbnail loader works on at once: it decodes them on the shared task
// pool, up to this many together, and answers them in request order.
std::size_t thumb_decodes_in_flight();

// The UI thread's road to the three loader threads "kavlo-active-loader",
// "kavlo-prefetch-loader" and "kavlo-thumb-loader". Used on the UI thread only; the threads are
// never joined. The per-frame update drains the two answer queues and keeps the containers.
// What the loader threads decode with; tests hand in decoders that hold a file for as long as
// they need a decode in progress.
struct LoaderDecoders {
  std::function<std::expected<LoadedImage, std::string>(const std::filesystem::path&)> full = load_full;
  std::function<std::expected<RgbaImage, std::string>(const std::filesystem::path&, uint32_t, uint32_t)>
      thumbnail = load_thumbnail;
};

class ImageLoader {
 public:
  // Starts the three loaders; a loader that cannot be started ends the program with a message.
  explicit ImageLoader(ContextHandle ctx, LoaderDecoders decoders = {});

  // The cached image of the path: by its normalised key, as passed, then by same_file.
  SharedImage get_cached(const std::filesystem::path& path) const;
  // From 16 cached images on, keeps only those that are the same file as one of `keep`.
  void evict_except(const std::vector<std::filesystem::path>& keep);
  // Marks the path in flight and replaces any request the active loader has not taken yet.
  void request_active(const std::filesystem::path& path);
  // Sends the path to the prefetch loader unless it is in flight or cached.
  void request_prefetch(const std::filesystem::path& path);
  // Sends the path to the thumbnail loader the first time this exact path is seen.
  void request_thumbnail(const std::filesystem::path& path);

  Sender<std::filesystem::path> prefetch_tx;
  Receiver<LoadResult> result_rx;  // answers of the active and the prefetch loader
  Sender<std::filesystem::path> thumb_tx;
  Receiver<ThumbResult> thumb_rx;
  std::shared_ptr<ActiveSlot> active;
  PathMap<SharedImage> cache;  // keyed by normalize_path_string
  PathMap<ThumbSlot> thumbs;   // keyed by the path as the caller passed it
  PathSet in_flight;           // normalised and as-passed forms of unanswered requests
  std::shared_ptr<ThumbDbSlot> db;
  std::set<std::string> starred_names;  // a copy of the App's, for the thumbnail badges
};

// ---- Folder listing ----

// The supported files of a folder (by extension), sorted with sort_files. A folder that cannot be
// listed gives the empty list, an entry that cannot be read is left out. Listed are regular files
// and symbolic links to regular files, under their own names; no directories, pipes, sockets,
// devices or dangling links.
std::vector<std::filesystem::path> scan_folder(const std::filesystem::path& folder, SortBy sort_by,
                                               bool descending);

// Stable sort by natural order of the file names, or by creation time (1970 when unknown) with
// equal times in natural order; descending reverses the whole comparison.
void sort_files(std::vector<std::filesystem::path>& files, SortBy sort_by, bool descending);

// Natural order of two names: runs of ASCII digits compare as numbers, other characters by
// their lower-case forms. Names differing only in case or leading zeros are equivalent.
std::weak_ordering natural_cmp(std::string_view a, std::string_view b);

// The position of the first entry with the path's file name in the path's folder (entries or a path
// without a usable name are matched with same_file instead).
std::optional<std::size_t> index_of_file(const std::vector<std::filesystem::path>& files,
                                         const std::filesystem::path& path);

// The one message of a folder scanner.
struct ScanResult {
  std::vector<std::filesystem::path> files;  // sorted; an opened file may be appended at the end
  std::filesystem::path folder;               // as the scanner received it
  std::optional<ThumbCache> db;               // pruned to `files`; none when it cannot be opened
  uint64_t generation = 0;
  std::size_t selected = 0;                   // position in `files` to show; 0 when empty
};

// Thread bodies, run as "kavlo-folder-scanner": each lists the folder, opens and prunes its
// thumbnail database, sends one ScanResult (dropped when the receiver is gone) and asks for a
// frame. `last_index` and `last_opened_file` come from the folder's settings when they were read.
void scan_folder_worker(Sender<ScanResult> tx, std::filesystem::path folder,
                        std::optional<uint64_t> last_index,
                        std::optional<std::string> last_opened_file, ContextHandle ctx,
                        uint64_t generation, SortBy sort_by, bool descending);
// For an opened file: the file is selected, and appended when the listing misses it.
void scan_folder_for_file_worker(Sender<ScanResult> tx, std::filesystem::path folder,
                                 std::filesystem::path file, ContextHandle ctx,
                                 uint64_t generation, SortBy sort_by, bool descending);

}  // namespace kavlo
