#pragma once
// The loader threads and the UI thread's front end to them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "image_decode.h"
#include "path_identity.h"
#include "platform/shell.h"
#include "platform/shell/context.h"
#include "screen_copy.h"
#include "thumb_cache.h"

namespace kavlo {

// The answer of the active and the prefetch loader: the path exactly as requested, what its
// decoder gave for it, and the file's generation when it was asked for (an answer read before
// the App last changed the file is of content that is no more).
struct LoadResult {
  std::filesystem::path path;
  std::expected<LoadedImage, std::string> result;
  uint64_t generation = 0;
};

// A path a loader is asked to decode, with its file's generation at the time.
struct LoadRequest {
  std::filesystem::path path;
  uint64_t generation = 0;
};

// The answer of the thumbnail loader: the path exactly as requested and its thumbnail, read from
// the folder's database or freshly decoded within 512 x 384.
// `generation` is the file's when it was asked for: an answer of an older one is of content
// the App has since saved over.
struct ThumbResult {
  std::filesystem::path path;
  RgbaImage image;
  uint64_t generation = 0;
};

struct ThumbWant {
  std::filesystem::path path;
  uint64_t generation = 0;
};

// The active loader's mailbox: a request not yet taken is replaced by a newer one. `decoding` is
// the path the loader is on, from taking it until its answer is sent; `stop` ends that decode
// (it then sends nothing).
struct ActiveSlot {
  std::mutex mutex;
  std::optional<LoadRequest> request;
  std::condition_variable wake;  // signalled once per request written, and on closing
  std::optional<std::filesystem::path> decoding;
  std::stop_source stop;
  bool closed = false;  // the ImageLoader is gone: nobody takes an answer any more, the loader ends
};

// A path the prefetch loader is asked for, and whether its screen copy is all that is needed.
struct PrefetchWant {
  std::filesystem::path path;
  bool screen_only = false;
  uint64_t generation = 0;  // of the file when it was wanted
};

// The prefetch loader's work: the latest wanted list, replaced on every step, so that the
// neighbours of a picture already left behind are never decoded. `decoding` is the path the
// loader is on, from taking it until its answer is sent, and `decoding_whole` whether it is made
// whole; `stop` ends that decode (it then sends nothing) unless the latest active request waits
// for it (`awaited`).
struct PrefetchSlot {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<PrefetchWant> wanted;
  std::optional<std::filesystem::path> decoding;
  bool decoding_whole = false;
  std::stop_source stop;
  bool awaited = false;
  bool closed = false;  // the ImageLoader is gone: work off what is wanted, then end
};

// The open folder's thumbnail database, shared with the thumbnail loader. Whoever holds `mutex`
// makes one database call or swaps `cache`; nobody holds it while decoding or with another lock.
struct ThumbDbSlot {
  std::mutex mutex;
  std::optional<ThumbCache> cache;

  void replace(std::optional<ThumbCache> next) {
    std::lock_guard lock(mutex);
    cache = std::move(next);
  }
};

// A path's state in ImageLoader::thumbs: asked of the thumbnail loader and not turned into a
// texture (for good when its decode failed), or ready with the texture.
struct ThumbPending {};
using ThumbSlot = std::variant<ThumbPending, Texture>;

// The thumbnail loader's work: the paths wanted now, most needed first, replaced once a frame,
// so that what scrolled away before its decode began is never decoded.
struct ThumbWants {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<ThumbWant> wanted;
  bool closed = false;  // the ImageLoader is gone: work off what is wanted, then end
};

// The bytes of thumbnail textures held by default.
inline constexpr uint64_t kThumbBudget = uint64_t(256) << 20;

// How many requests the thumbnail loader works on at once: it decodes them on the shared task
// pool, up to this many together, and answers them in request order.
std::size_t thumb_decodes_in_flight();

// The UI thread's road to the three loader threads "kavlo-active-loader",
// "kavlo-prefetch-loader" and "kavlo-thumb-loader", and the thread "kavlo-releaser" that frees
// what the cache lets go. Used on the UI thread only; the threads are
// never joined. The per-frame update drains the two answer queues and keeps the containers.
// What the loader threads decode with; tests hand in decoders that hold a file for as long as
// they need a decode in progress. A full decode is told through its StopCheck when nobody waits
// for it any more; whatever it gives then is dropped.
struct LoaderDecoders {
  std::function<std::expected<LoadedImage, std::string>(const std::filesystem::path&, const StopCheck&)> full =
      load_full;
  std::function<std::expected<RgbaImage, std::string>(const std::filesystem::path&, uint32_t, uint32_t)> thumbnail =
      load_thumbnail;
  // For pictures only their screen copy is wanted of.
  std::function<std::expected<LoadedImage, std::string>(const std::filesystem::path&, const StopCheck&)> screen =
      load_screen_copy;
  // For the picture on screen, asked of the active loader: what the fitted view draws.
  std::function<std::expected<LoadedImage, std::string>(const std::filesystem::path&, const StopCheck&)> shown =
      load_shown;
};

// A cached picture and its place in the order of storing: over the byte budget the oldest go first.
struct CachedImage {
  SharedImage image;
  uint64_t stored = 0;
};

// The smaller of 1 GiB and an eighth of the physical memory.
uint64_t default_cache_budget();

class ImageLoader {
 public:
  // Starts the three loaders; a loader that cannot be started ends the program with a message.
  explicit ImageLoader(ContextHandle ctx, LoaderDecoders decoders = {});
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;
  // The prefetch loader works off its wanted list and ends; the active loader stops its decode
  // and ends.
  ~ImageLoader();

  // The cached image of the path: by its normalised key, as passed, then by same_file.
  SharedImage get_cached(const std::filesystem::path& path) const;
  // Caches the picture under its normalised path as the newest entry; older ones beyond the last
  // keep list go while over the byte budget. Outside the last whole-picture list it is held as
  // its screen copy; a screen copy never replaces the whole picture cached.
  void store(SharedImage image);
  // From 16 cached images on, keeps only those that are the same file as one of `keep`; over the
  // byte budget, drops the oldest others until within it. What is kept is never dropped. Entries
  // not in `keep_whole` are held as their screen copy where they have one; before the first call
  // every picture is held whole.
  void evict_except(const std::vector<std::filesystem::path>& keep,
                    const std::vector<std::filesystem::path>& keep_whole);
  // Marks the path in flight and replaces any request the active loader has not taken yet, which
  // decodes it as the fitted view needs it (`shown`). A path the prefetch loader is decoding now,
  // whole or as its screen copy, is left to that decode; one it only wants is taken from it.
  // The active loader's decode of another file is stopped. Replaced and stopped paths leave
  // in_flight.
  void request_active(const std::filesystem::path& path);
  // The prefetch loader's wanted list becomes these paths, less those in flight otherwise or
  // cached with all that is needed: the whole picture for the last keep_whole list, the screen
  // copy for the others. Paths it wanted before and no longer does are dropped and leave in_flight,
  // and so does the one it is decoding, which stops, unless the latest active request waits for
  // it; a whole decode of a path now wanted as its screen copy stops too.
  void request_prefetch(const std::vector<std::filesystem::path>& paths);
  // Asks for the thumbnail of this exact path in this frame, after those asked before it: a
  // path not yet known becomes pending.
  void request_thumbnail(const std::filesystem::path& path);
  // Once a frame, after the views: keeps the thumbnails asked for in this frame, as many as the
  // budget holds in the order asked (a pending one counted at the largest size), and forgets every
  // other, textures and pending ones alike. The thumbnail loader's wanted list becomes the pending
  // ones kept, or nothing while `hold`. A frame that asked for none changes nothing.
  void send_thumbnail_requests(bool hold = false);

  // The App rewrote or removed the file: its cached picture goes, decodes of it stop, and
  // answers read before now are dropped (stale()). Nothing of it is in flight afterwards.
  void file_changed(const std::filesystem::path& path);
  // How often the App has changed the file; 0 for one it never changed.
  uint64_t generation_of(const std::filesystem::path& path) const;
  // An answer about the file as it was before the App last changed it.
  bool stale(const LoadResult& answer) const { return answer.generation != generation_of(answer.path); }
  // Frees the picture off the UI thread once nobody else holds it.
  void let_go(SharedImage image) const;

  std::shared_ptr<PrefetchSlot> prefetch;
  Receiver<LoadResult> result_rx;  // answers of the active and the prefetch loader
  std::shared_ptr<ThumbWants> thumb_wants;
  Receiver<ThumbResult> thumb_rx;
  std::shared_ptr<ActiveSlot> active;
  PathMap<CachedImage> cache;                      // keyed by normalize_path_string
  uint64_t cache_budget = default_cache_budget();  // bytes of pixels
  PathMap<ThumbSlot> thumbs;                       // keyed by the path as the caller passed it
  uint64_t thumb_budget = kThumbBudget;            // bytes of thumbnail textures
  PathSet in_flight;                               // normalised and as-passed forms of unanswered requests
  std::shared_ptr<ThumbDbSlot> db;
  // Pictures the cache lets go: freeing a whole one takes tens of milliseconds, which a step
  // must not wait for.
  Sender<SharedImage> release_tx;
  std::set<std::string> starred_names;  // a copy of the App's, for the thumbnail badges

 private:
  bool is_in_flight(const std::filesystem::path& path) const;
  bool prefetch_is_decoding(const std::filesystem::path& path);
  void mark_in_flight(const std::filesystem::path& path);
  void unmark_in_flight(const std::filesystem::path& path);
  void fit_budget(const std::vector<std::filesystem::path>& keep);
  bool screen_copy_will_do(const std::filesystem::path& path) const;
  bool needs_decode(const std::filesystem::path& path, bool screen_only) const;
  void drop_full_pixels();
  // Holds the picture as its screen copy alone; the whole one is freed off the UI thread.
  void reduce_to_screen_copy(SharedImage& image) const;

  std::vector<std::filesystem::path> thumbs_asked_;  // this frame's, in the order asked
  uint64_t stores_ = 0;
  PathMap<uint64_t> generations_;                  // keyed by normalize_path_string
  std::vector<std::filesystem::path> keep_;        // of the last evict_except, for the budget of store
  std::vector<std::filesystem::path> keep_whole_;  // of the last evict_except
};

}  // namespace kavlo
