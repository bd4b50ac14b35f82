// The loader threads and the UI thread's front end to them.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <tbb/task_arena.h>
#include <unistd.h>

#include "base/named_thread.h"
#include "image_loader.h"
#include "screen_copy.h"
#include "thumb_pipeline.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

StopCheck check_of(std::stop_token token) {
  return StopCheck([token = std::move(token)] { return token.stop_requested(); });
}

struct Taken {
  fs::path path;
  std::stop_token stop;
  uint64_t generation = 0;
  bool screen_only = false;
};

// Makes the path the slot's decode, with a fresh stop.
template <class Slot>
Taken start_decode(Slot& slot, fs::path path, uint64_t generation) {
  slot.decoding = std::move(path);
  slot.stop = std::stop_source();
  return Taken{*slot.decoding, slot.stop.get_token(), generation};
}

// Sends the answer unless its decode was stopped; either way the decode is over. Under the slot's
// lock, so that a step either stops the decode or finds it sending (it then waits for this
// answer, never for none). False when nothing was sent.
template <class Slot>
bool finish_decode(Slot& slot, const std::stop_token& stop, const Sender<LoadResult>& tx, LoadResult answer) {
  std::lock_guard lock(slot.mutex);
  slot.decoding.reset();
  if (stop.stop_requested()) return false;
  (void)tx.send(std::move(answer));  // the loader is ending
  return true;
}

// Takes the next request, waiting while there is none; none once closed.
std::optional<Taken> take_request(ActiveSlot& slot) {
  std::unique_lock lock(slot.mutex);
  slot.wake.wait(lock, [&] { return slot.request.has_value() || slot.closed; });
  if (slot.closed) return std::nullopt;
  LoadRequest request = std::move(*slot.request);
  slot.request.reset();
  return start_decode(slot, std::move(request.path), request.generation);
}

void run_active_loader(std::shared_ptr<ActiveSlot> slot, Sender<LoadResult> tx, ContextHandle ctx,
                       std::shared_ptr<const LoaderDecoders> decode) {
  while (auto taken = take_request(*slot)) {
    auto result = decode->shown(taken->path, check_of(taken->stop));
    if (finish_decode(*slot, taken->stop, tx, LoadResult{std::move(taken->path), std::move(result), taken->generation}))
      ctx->request_repaint();
  }
}

// Takes the first wanted path and marks it as being decoded; none once closed with nothing wanted.
std::optional<Taken> take_wanted(PrefetchSlot& slot) {
  std::unique_lock lock(slot.mutex);
  slot.wake.wait(lock, [&] { return !slot.wanted.empty() || slot.closed; });
  if (slot.wanted.empty()) return std::nullopt;
  PrefetchWant want = std::move(slot.wanted.front());
  slot.wanted.pop_front();
  slot.awaited = false;
  slot.decoding_whole = !want.screen_only;
  Taken taken = start_decode(slot, std::move(want.path), want.generation);
  taken.screen_only = want.screen_only;
  return taken;
}

void run_prefetch_loader(std::shared_ptr<PrefetchSlot> slot, Sender<LoadResult> tx, ContextHandle ctx,
                         std::shared_ptr<const LoaderDecoders> decode) {
  while (auto taken = take_wanted(*slot)) {
    const StopCheck stop = check_of(taken->stop);
    auto result = taken->screen_only ? decode->screen(taken->path, stop) : decode->full(taken->path, stop);
    if (finish_decode(*slot, taken->stop, tx, LoadResult{std::move(taken->path), std::move(result), taken->generation}))
      ctx->request_repaint();
  }
}

// Stops the slot's decode unless it is already stopping; the path it was on when it was stopped.
template <class Slot>
std::optional<fs::path> stop_decode(Slot& slot) {
  if (!slot.decoding || slot.stop.stop_requested()) return std::nullopt;
  slot.stop.request_stop();
  return slot.decoding;
}

// The slot's decode is on a path, is not stopping, and `is_it` holds for that path.
template <class Slot, class Pred>
bool decoding_and(const Slot& slot, Pred is_it) {
  return slot.decoding && !slot.stop.stop_requested() && is_it(*slot.decoding);
}

std::optional<RgbaImage> stored_thumbnail(ThumbDbSlot& db, const fs::path& path) {
  std::lock_guard lock(db.mutex);
  return db.cache ? db.cache->get(path) : std::nullopt;
}

// Into whichever database is installed now: the folder may have changed while decoding.
void store_thumbnail(ThumbDbSlot& db, const fs::path& path, const RgbaImage& thumbnail,
                     const std::optional<ThumbStamp>& read_at) {
  std::lock_guard lock(db.mutex);
  // A failed write, or a file changed meanwhile, only costs a decode later.
  if (db.cache) (void)db.cache->put(path, thumbnail, read_at);
}

// The first wanted path that is neither on its way nor failed before; with `wait`, waits for
// one. None when nothing is wanted (for good once closed).
std::optional<ThumbWant> take_thumb_want(ThumbWants& wants, const PathSet& working, const PathSet& failed, bool wait) {
  std::unique_lock lock(wants.mutex);
  while (true) {
    while (!wants.wanted.empty()) {
      ThumbWant want = std::move(wants.wanted.front());
      wants.wanted.pop_front();
      if (!working.contains(want.path) && !failed.contains(want.path)) return want;
    }
    if (!wait || wants.closed) return std::nullopt;
    wants.wake.wait(lock);
  }
}

bool thumb_wants_closed(ThumbWants& wants) {
  std::lock_guard lock(wants.mutex);
  return wants.closed && wants.wanted.empty();
}

void run_thumbnail_loader(std::shared_ptr<ThumbWants> wants, Sender<ThumbResult> tx, std::shared_ptr<ThumbDbSlot> db,
                          ContextHandle ctx, std::shared_ptr<const LoaderDecoders> decode) {
  ThumbPipeline pipeline(
      [decode](const fs::path& path) { return decode->thumbnail(path, kThumbMaxWidth, kThumbMaxHeight); },
      thumb_decodes_in_flight());
  PathSet working, failed;  // in the pipeline; never to be decoded again
  struct Asked {
    std::optional<ThumbStamp> read_at;  // taken before reading
    uint64_t generation;
  };
  std::deque<Asked> asked;  // of the pipeline's requests, in its order
  while (true) {
    // Take what is wanted while there is room; wait for it only when nothing is on its way.
    while (!pipeline.full()) {
      auto want = take_thumb_want(*wants, working, failed, pipeline.empty());
      if (!want) break;
      asked.push_back({thumb_stamp(want->path), want->generation});
      auto stored = stored_thumbnail(*db, want->path);
      working.insert(want->path);
      pipeline.push(std::move(want->path), std::move(stored));
    }
    if (pipeline.empty()) {
      if (thumb_wants_closed(*wants)) return;
      continue;
    }
    auto [path, thumbnail] = pipeline.pop();
    const Asked was = asked.front();
    asked.pop_front();
    working.erase(path);
    if (!thumbnail) {  // no answer: the slot stays pending
      failed.insert(std::move(path));
      continue;
    }
    if (thumbnail->decoded) store_thumbnail(*db, path, thumbnail->image, was.read_at);
    (void)tx.send(ThumbResult{std::move(path), std::move(thumbnail->image), was.generation});  // the loader is ending
    ctx->request_repaint();
  }
}

// Each picture is freed here, as its last owner lets it go.
void run_releaser(Receiver<SharedImage> rx) {
  while (rx.recv()) {
  }
}

void start_or_die(const char* name, const char* failure, std::move_only_function<void()> body) {
  if (auto started = spawn_named_thread(name, std::move(body)); !started) {
    fmt::print(stderr, "{}: {}\n", failure, started.error());
    std::abort();
  }
}

constexpr uint64_t kMaxCacheBudget = uint64_t(1) << 30;

bool is_kept(const fs::path& path, const std::vector<fs::path>& keep) {
  return std::ranges::any_of(keep, [&](const fs::path& k) { return same_file(path, k); });
}

// What a cached picture holds: the whole picture and its copy for the screen.
uint64_t held_bytes(const LoadedImage& image) {
  return image.image.pixels.size() + (image.screen ? image.screen->pixels.size() : 0);
}

bool has_whole_and_copy(const LoadedImage& image) { return !image.image.pixels.empty() && image.screen; }

}  // namespace

uint64_t default_cache_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kMaxCacheBudget;
  return std::min(kMaxCacheBudget, uint64_t(pages) * uint64_t(page_size) / 8);
}

// As many as the pool has workers for tasks handed in from outside it (one slot is kept for the
// handing thread). Each decode holds a whole picture (about 100 MB at 24 MP): not more than
// eight however many cores there are.
std::size_t thumb_decodes_in_flight() {
  return std::size_t(std::clamp(tbb::this_task_arena::max_concurrency() - 1, 1, 8));
}

ImageLoader::ImageLoader(ContextHandle ctx, LoaderDecoders decoders) {
  decoders.full = [full = std::move(decoders.full)](const fs::path& path, const StopCheck& stop) {
    return with_screen_copy(full(path, stop), stop);
  };
  const auto decode = std::make_shared<const LoaderDecoders>(std::move(decoders));
  auto [result_sender, result_receiver] = make_channel<LoadResult>();
  active = std::make_shared<ActiveSlot>();
  db = std::make_shared<ThumbDbSlot>();

  start_or_die("kavlo-active-loader", "Failed to spawn active image loader thread",
               [slot = active, tx = result_sender, ctx, decode] { run_active_loader(slot, tx, ctx, decode); });

  prefetch = std::make_shared<PrefetchSlot>();
  start_or_die("kavlo-prefetch-loader", "Failed to spawn prefetch image loader thread",
               [slot = prefetch, tx = std::move(result_sender), ctx, decode]() mutable {
                 run_prefetch_loader(std::move(slot), std::move(tx), std::move(ctx), decode);
               });

  thumb_wants = std::make_shared<ThumbWants>();
  auto [thumb_result_sender, thumb_result_receiver] = make_channel<ThumbResult>();
  start_or_die("kavlo-thumb-loader", "Failed to spawn thumbnail loader thread",
               [wants = thumb_wants, tx = std::move(thumb_result_sender), slot = db, ctx, decode]() mutable {
                 run_thumbnail_loader(std::move(wants), std::move(tx), std::move(slot), std::move(ctx), decode);
               });

  auto [release_sender, release_receiver] = make_channel<SharedImage>();
  start_or_die("kavlo-releaser", "Failed to spawn picture releaser thread",
               [rx = std::move(release_receiver)]() mutable { run_releaser(std::move(rx)); });

  release_tx = std::move(release_sender);
  result_rx = std::move(result_receiver);
  thumb_rx = std::move(thumb_result_receiver);
}

ImageLoader::~ImageLoader() {
  {
    std::lock_guard lock(prefetch->mutex);
    prefetch->closed = true;
  }
  prefetch->wake.notify_one();
  {
    std::lock_guard lock(thumb_wants->mutex);
    thumb_wants->closed = true;
  }
  thumb_wants->wake.notify_one();
  {
    std::lock_guard lock(active->mutex);
    active->closed = true;
    (void)stop_decode(*active);
  }
  active->wake.notify_one();
}

SharedImage ImageLoader::get_cached(const fs::path& path) const {
  const fs::path key = normalize_path_string(path);
  if (cache.empty()) return nullptr;
  if (auto it = cache.find(key); it != cache.end()) return it->second.image;
  if (auto it = cache.find(path); it != cache.end()) return it->second.image;
  for (const auto& [cached, entry] : cache) {
    if (same_file(cached, path)) return entry.image;
  }
  return nullptr;
}

void ImageLoader::store(SharedImage image) {
  fs::path key = normalize_path_string(image->path);
  if (const auto it = cache.find(key);
      it != cache.end() && is_screen_copy_only(*image) && !it->second.image->image.pixels.empty()) {
    return;
  }
  if (has_whole_and_copy(*image) && screen_copy_will_do(key)) reduce_to_screen_copy(image);
  // The newest stays until the next step: before the first one it is the picture being shown.
  std::vector<fs::path> keep = keep_;
  keep.push_back(key);
  if (const auto it = cache.find(key); it != cache.end()) let_go(std::move(it->second.image));
  cache.insert_or_assign(std::move(key), CachedImage{std::move(image), ++stores_});
  fit_budget(keep);
}

void ImageLoader::evict_except(const std::vector<fs::path>& keep, const std::vector<fs::path>& keep_whole) {
  constexpr std::size_t kCutAt = 16;
  keep_ = keep;
  keep_whole_ = keep_whole;
  if (cache.size() >= kCutAt) {
    std::erase_if(cache, [&](auto& entry) {
      if (is_kept(entry.first, keep)) return false;
      let_go(std::move(entry.second.image));
      return true;
    });
  }
  drop_full_pixels();
  fit_budget(keep);
}

bool ImageLoader::screen_copy_will_do(const fs::path& path) const {
  return !keep_whole_.empty() && !is_kept(path, keep_whole_);
}

bool ImageLoader::needs_decode(const fs::path& path, bool screen_only) const {
  const SharedImage cached = get_cached(path);
  return !cached || (!screen_only && is_screen_copy_only(*cached));
}

void ImageLoader::drop_full_pixels() {
  for (auto& [path, entry] : cache) {
    if (has_whole_and_copy(*entry.image) && screen_copy_will_do(path)) reduce_to_screen_copy(entry.image);
  }
}

void ImageLoader::fit_budget(const std::vector<fs::path>& keep) {
  uint64_t bytes = 0;
  for (const auto& [path, entry] : cache) bytes += held_bytes(*entry.image);
  if (bytes <= cache_budget) return;
  std::vector<std::pair<uint64_t, fs::path>> droppable;  // oldest first
  for (const auto& [path, entry] : cache) {
    if (!is_kept(path, keep)) droppable.emplace_back(entry.stored, path);
  }
  std::ranges::sort(droppable);
  for (const auto& [stored, path] : droppable) {
    if (bytes <= cache_budget) break;
    const auto it = cache.find(path);
    bytes -= held_bytes(*it->second.image);
    let_go(std::move(it->second.image));
    cache.erase(it);
  }
}

void ImageLoader::reduce_to_screen_copy(SharedImage& image) const {
  let_go(std::exchange(image, std::make_shared<const LoadedImage>(screen_copy_only(*image))));
}

void ImageLoader::let_go(SharedImage image) const {
  (void)release_tx.send(std::move(image));  // without the thread it is freed here
}

bool ImageLoader::is_in_flight(const fs::path& path) const {
  return in_flight.contains(normalize_path_string(path)) || in_flight.contains(path) ||
         std::ranges::any_of(in_flight, [&](const fs::path& member) { return same_file(member, path); });
}

void ImageLoader::mark_in_flight(const fs::path& path) {
  in_flight.insert(normalize_path_string(path));
  in_flight.insert(path);
}

void ImageLoader::unmark_in_flight(const fs::path& path) {
  in_flight.erase(normalize_path_string(path));
  in_flight.erase(path);
}

// True while the answer of that decode is still to come: taken answers leave in_flight.
bool ImageLoader::prefetch_is_decoding(const fs::path& path) {
  std::lock_guard lock(prefetch->mutex);
  const bool decoding =
      decoding_and(*prefetch, [&](const fs::path& p) { return paths_equal(p, path); }) && in_flight.contains(path);
  prefetch->awaited = decoding;  // the latest step waits for it, or for nothing of it
  // Whether or not it is decoding: a path the active loader is about to get is not wanted twice.
  std::erase_if(prefetch->wanted, [&](const PrefetchWant& wanted) { return paths_equal(wanted.path, path); });
  return decoding;
}

void ImageLoader::request_active(const fs::path& path) {
  const bool answered_by_prefetch = prefetch_is_decoding(path);
  std::vector<fs::path> dropped;  // nobody waits for these any more
  bool wake = false;
  {
    std::lock_guard lock(active->mutex);
    const auto is_path = [&](const fs::path& p) { return same_file(p, path); };
    const bool answered_by_active = decoding_and(*active, is_path);
    if (!answered_by_active) {
      if (auto stopped = stop_decode(*active)) dropped.push_back(std::move(*stopped));
    }
    if (active->request && !is_path(active->request->path)) dropped.push_back(active->request->path);
    if (answered_by_prefetch || answered_by_active) {
      active->request.reset();
    } else {
      active->request = LoadRequest{path, generation_of(path)};
      wake = true;
    }
  }
  for (const fs::path& gone : dropped) unmark_in_flight(gone);
  mark_in_flight(path);
  if (wake) active->wake.notify_one();
}

void ImageLoader::request_prefetch(const std::vector<fs::path>& paths) {
  std::deque<PrefetchWant> before;
  {
    std::lock_guard lock(prefetch->mutex);
    before.swap(prefetch->wanted);
  }
  std::deque<PrefetchWant> wanted;
  for (const fs::path& path : paths) {
    const bool screen_only = screen_copy_will_do(path);
    const bool still_wanted =
        std::ranges::any_of(before, [&](const PrefetchWant& b) { return paths_equal(b.path, path); });
    if (!still_wanted) {
      if (is_in_flight(path) || !needs_decode(path, screen_only)) continue;
      mark_in_flight(path);
    }
    wanted.push_back({path, screen_only, generation_of(path)});
  }
  for (const PrefetchWant& dropped : before) {
    if (std::ranges::none_of(wanted, [&](const PrefetchWant& w) { return paths_equal(w.path, dropped.path); }))
      unmark_in_flight(dropped.path);
  }
  std::optional<fs::path> stopped;
  {
    std::lock_guard lock(prefetch->mutex);
    prefetch->wanted = std::move(wanted);
    // The whole of a picture stepped away from is not wanted either: its copy, cached while it
    // was on screen, is all a neighbour needs.
    const auto unwanted = [&](const fs::path& p) {
      return std::ranges::none_of(paths, [&](const fs::path& w) { return paths_equal(w, p); }) ||
             (prefetch->decoding_whole && screen_copy_will_do(p));
    };
    if (!prefetch->awaited && decoding_and(*prefetch, unwanted)) stopped = stop_decode(*prefetch);
  }
  if (stopped) unmark_in_flight(*stopped);
  prefetch->wake.notify_one();
}

void ImageLoader::request_thumbnail(const fs::path& path) {
  thumbs.try_emplace(path, ThumbPending{});
  thumbs_asked_.push_back(path);
}

void ImageLoader::send_thumbnail_requests(bool hold) {
  if (thumbs_asked_.empty()) return;
  constexpr uint64_t kLargest = uint64_t(kThumbMaxWidth) * kThumbMaxHeight * 4;
  PathSet kept;
  std::deque<ThumbWant> wanted;
  uint64_t bytes = 0;
  for (fs::path& path : thumbs_asked_) {
    const auto slot = thumbs.find(path);
    if (slot == thumbs.end() || kept.contains(path)) continue;
    const Texture* texture = std::get_if<Texture>(&slot->second);
    bytes += texture ? uint64_t(texture->width()) * texture->height() * 4 : kLargest;
    if (bytes > thumb_budget) break;
    kept.insert(path);
    if (!texture) wanted.push_back({path, generation_of(path)});
  }
  thumbs_asked_.clear();
  std::erase_if(thumbs, [&](const auto& entry) { return !kept.contains(entry.first); });
  if (hold) wanted.clear();
  {
    std::lock_guard lock(thumb_wants->mutex);
    thumb_wants->wanted = std::move(wanted);
  }
  thumb_wants->wake.notify_one();
}

uint64_t ImageLoader::generation_of(const fs::path& path) const {
  if (generations_.empty()) return 0;  // the App changed no file
  const auto it = generations_.find(normalize_path_string(path));
  return it == generations_.end() ? 0 : it->second;
}

void ImageLoader::file_changed(const fs::path& path) {
  const fs::path key = normalize_path_string(path);
  ++generations_[key];
  const auto is_it = [&](const fs::path& p) { return same_file(p, path); };
  {
    std::lock_guard lock(active->mutex);
    if (active->request && is_it(active->request->path)) active->request.reset();
    if (decoding_and(*active, is_it)) (void)stop_decode(*active);
  }
  {
    std::lock_guard lock(prefetch->mutex);
    std::erase_if(prefetch->wanted, [&](const PrefetchWant& want) { return is_it(want.path); });
    if (decoding_and(*prefetch, is_it)) (void)stop_decode(*prefetch);
  }
  // Every answer still to come for it is stale now, or never comes.
  std::erase_if(in_flight, is_it);
  for (const fs::path& form : {key, path}) {
    if (const auto it = cache.find(form); it != cache.end()) {
      let_go(std::move(it->second.image));
      cache.erase(it);
    }
  }
}

}  // namespace kavlo
