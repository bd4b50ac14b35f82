// The loader threads and the UI thread's front end to them.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <tbb/task_arena.h>

#include "image_loader.h"
#include "base/named_thread.h"
#include "thumb_pipeline.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

// Takes the next request, waiting while there is none.
fs::path take_request(ActiveSlot& slot) {
  std::unique_lock lock(slot.mutex);
  slot.wake.wait(lock, [&] { return slot.request.has_value(); });
  fs::path path = std::move(*slot.request);
  slot.request.reset();
  return path;
}

void run_active_loader(std::shared_ptr<ActiveSlot> slot, Sender<LoadResult> tx, ContextHandle ctx,
                       std::shared_ptr<const LoaderDecoders> decode) {
  while (true) {
    fs::path path = take_request(*slot);
    auto result = decode->full(path);
    (void)tx.send(LoadResult{std::move(path), std::move(result)});  // the loader is ending
    ctx->request_repaint();
  }
}

void run_prefetch_loader(Receiver<fs::path> rx, Sender<LoadResult> tx, ContextHandle ctx,
                         std::shared_ptr<const LoaderDecoders> decode) {
  while (auto path = rx.recv()) {
    auto result = decode->full(*path);
    (void)tx.send(LoadResult{std::move(*path), std::move(result)});  // the loader is ending
    ctx->request_repaint();
  }
}

std::optional<RgbaImage> stored_thumbnail(ThumbDbSlot& db, const fs::path& path) {
  std::lock_guard lock(db.mutex);
  return db.cache ? db.cache->get(path) : std::nullopt;
}

// Into whichever database is installed now: the folder may have changed while decoding.
void store_thumbnail(ThumbDbSlot& db, const fs::path& path, const RgbaImage& thumbnail) {
  std::lock_guard lock(db.mutex);
  if (db.cache) (void)db.cache->put(path, thumbnail);  // a failed write only costs a decode later
}

void run_thumbnail_loader(Receiver<fs::path> rx, Sender<ThumbResult> tx,
                          std::shared_ptr<ThumbDbSlot> db, ContextHandle ctx,
                          std::shared_ptr<const LoaderDecoders> decode) {
  ThumbPipeline pipeline(
      [decode](const fs::path& path) { return decode->thumbnail(path, kThumbMaxWidth, kThumbMaxHeight); },
      thumb_decodes_in_flight());
  bool open = true;
  while (open || !pipeline.empty()) {
    // Take what is queued while there is room; wait for a request only when nothing is on its way.
    while (open && !pipeline.full()) {
      auto path = pipeline.empty() ? rx.recv() : rx.try_recv();
      if (!path) {
        if (pipeline.empty()) open = false;  // recv gives none only once every sender is gone
        break;
      }
      auto stored = stored_thumbnail(*db, *path);
      pipeline.push(std::move(*path), std::move(stored));
    }
    if (pipeline.empty()) continue;
    auto [path, thumbnail] = pipeline.pop();
    if (!thumbnail) continue;  // no answer: the slot stays pending
    if (thumbnail->decoded) store_thumbnail(*db, path, thumbnail->image);
    (void)tx.send(ThumbResult{std::move(path), std::move(thumbnail->image)});  // the loader is ending
    ctx->request_repaint();
  }
}

void start_or_die(const char* name, const char* failure, std::move_only_function<void()> body) {
  if (auto started = spawn_named_thread(name, std::move(body)); !started) {
    fmt::print(stderr, "{}: {}\n", failure, started.error());
    std::abort();
  }
}

void insert_both_forms(PathSet& set, const fs::path& path) {
  set.insert(normalize_path_string(path));
  set.insert(path);
}

}  // namespace

// As many as the pool has workers for tasks handed in from outside it (one slot is kept for the
// handing thread). Each decode holds a whole picture (about 100 MB at 24 MP): not more than
// eight however many cores there are.
std::size_t thumb_decodes_in_flight() {
  return std::size_t(std::clamp(tbb::this_task_arena::max_concurrency() - 1, 1, 8));
}

ImageLoader::ImageLoader(ContextHandle ctx, LoaderDecoders decoders) {
  const auto decode = std::make_shared<const LoaderDecoders>(std::move(decoders));
  auto [result_sender, result_receiver] = make_channel<LoadResult>();
  active = std::make_shared<ActiveSlot>();
  db = std::make_shared<ThumbDbSlot>();

  start_or_die("kavlo-active-loader", "Failed to spawn active image loader thread",
               [slot = active, tx = result_sender, ctx, decode] { run_active_loader(slot, tx, ctx, decode); });

  auto [prefetch_sender, prefetch_receiver] = make_channel<fs::path>();
  start_or_die("kavlo-prefetch-loader", "Failed to spawn prefetch image loader thread",
               [rx = std::move(prefetch_receiver), tx = std::move(result_sender), ctx, decode]() mutable {
                 run_prefetch_loader(std::move(rx), std::move(tx), std::move(ctx), decode);
               });

  auto [thumb_sender, thumb_receiver] = make_channel<fs::path>();
  auto [thumb_result_sender, thumb_result_receiver] = make_channel<ThumbResult>();
  start_or_die("kavlo-thumb-loader", "Failed to spawn thumbnail loader thread",
               [rx = std::move(thumb_receiver), tx = std::move(thumb_result_sender), slot = db,
                ctx, decode]() mutable {
                 run_thumbnail_loader(std::move(rx), std::move(tx), std::move(slot),
                                      std::move(ctx), decode);
               });

  prefetch_tx = std::move(prefetch_sender);
  result_rx = std::move(result_receiver);
  thumb_tx = std::move(thumb_sender);
  thumb_rx = std::move(thumb_result_receiver);
}

SharedImage ImageLoader::get_cached(const fs::path& path) const {
  const fs::path key = normalize_path_string(path);
  if (cache.empty()) return nullptr;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  for (const auto& [cached, image] : cache) {
    if (same_file(cached, path)) return image;
  }
  return nullptr;
}

void ImageLoader::evict_except(const std::vector<fs::path>& keep) {
  constexpr std::size_t kCutAt = 16;
  if (cache.size() < kCutAt) return;
  std::erase_if(cache, [&](const auto& entry) {
    return std::ranges::none_of(keep, [&](const fs::path& k) { return same_file(entry.first, k); });
  });
}

void ImageLoader::request_active(const fs::path& path) {
  insert_both_forms(in_flight, path);
  {
    std::lock_guard lock(active->mutex);
    active->request = path;
  }
  active->wake.notify_one();
}

void ImageLoader::request_prefetch(const fs::path& path) {
  const bool in_flight_now =
      in_flight.contains(normalize_path_string(path)) || in_flight.contains(path) ||
      std::ranges::any_of(in_flight,
                          [&](const fs::path& member) { return same_file(member, path); });
  if (in_flight_now || get_cached(path)) return;
  insert_both_forms(in_flight, path);
  (void)prefetch_tx.send(path);  // a gone loader drops it
}

void ImageLoader::request_thumbnail(const fs::path& path) {
  if (!thumbs.try_emplace(path, ThumbPending{}).second) return;  // known: one lookup, no more
  (void)thumb_tx.send(path);  // a gone loader drops it
}

}  // namespace kavlo
