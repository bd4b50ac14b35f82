#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "image_loader.h"
#include "platform/shell/headless.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: only a loader that never answers runs into it.
constexpr auto kDeadline = 30s;

fs::path fixture(const char* name) { return fixture_dir() / "loaders" / name; }

template <class Pred>
bool eventually(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

template <class T>
T next_answer(Receiver<T>& rx) {
  std::optional<T> message;
  EXPECT_TRUE(eventually([&] { return (message = rx.try_recv()).has_value(); })) << "no answer came";
  if (!message) throw std::runtime_error("no answer");
  return std::move(*message);
}

// The loaders' own decoders, except that the decode of one held file waits until the test lets
// it go or its loader stops it: a decode in progress for as long as the test needs it.
class HeldDecodes {
 public:
  void hold(fs::path path) {
    std::lock_guard lock(mutex_);
    held_ = std::move(path);
  }
  // Waits until a loader is inside the held decode.
  bool wait_for_decoder() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits until this many thumbnail decodes have finished.
  bool wait_for_thumbnails_finished(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return thumbnails_finished_ >= count; });
  }
  std::size_t thumbnails_started() {
    std::lock_guard lock(mutex_);
    return thumbnails_started_;
  }
  // The decoders a loader can be handed.
  enum class Kind { Full, Screen, Shown };
  // Every decode of that kind started, in order.
  std::vector<fs::path> decodes(Kind kind) {
    std::lock_guard lock(mutex_);
    std::vector<fs::path> out;
    for (const auto& [k, path] : decodes_)
      if (k == kind) out.push_back(path);
    return out;
  }
  std::vector<fs::path> full_decodes() { return decodes(Kind::Full); }
  std::vector<fs::path> screen_decodes() { return decodes(Kind::Screen); }
  std::vector<fs::path> shown_decodes() { return decodes(Kind::Shown); }
  // Every decode started that does not leave out the whole picture (full or shown), in order.
  std::vector<fs::path> picture_decodes() {
    std::lock_guard lock(mutex_);
    std::vector<fs::path> out;
    for (const auto& [k, path] : decodes_)
      if (k != Kind::Screen) out.push_back(path);
    return out;
  }
  // Whether a held decode ended because its loader stopped it.
  bool held_stopped() {
    std::lock_guard lock(mutex_);
    return held_stopped_;
  }
  LoaderDecoders decoders() {
    return {[this](const fs::path& path, const StopCheck& stop) {
              started(Kind::Full, path, stop);
              return load_full(path, stop);
            },
            [this](const fs::path& path, uint32_t w, uint32_t h) {
              count(thumbnails_started_);
              wait_if_held(path);
              auto thumbnail = load_thumbnail(path, w, h);
              count(thumbnails_finished_);
              return thumbnail;
            },
            [this](const fs::path& path, const StopCheck& stop) {
              started(Kind::Screen, path, stop);
              return load_screen_copy(path, stop);
            },
            [this](const fs::path& path, const StopCheck& stop) {
              started(Kind::Shown, path, stop);
              return load_shown(path, stop);
            }};
  }

 private:
  void started(Kind kind, const fs::path& path, const StopCheck& stop) {
    {
      std::lock_guard lock(mutex_);
      decodes_.emplace_back(kind, path);
    }
    wait_if_held(path, stop);
  }
  void wait_if_held(const fs::path& path, const StopCheck& stop = {}) {
    std::unique_lock lock(mutex_);
    if (!held_ || path != *held_) return;
    entered_ = true;
    changed_.notify_all();
    // A stop comes without a signal: asked again and again.
    while (!changed_.wait_for(lock, 1ms, [&] { return released_ || stop(); })) {
    }
    held_stopped_ = held_stopped_ || stop();
  }
  void count(std::size_t& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<fs::path> held_;
  bool entered_ = false, released_ = false, held_stopped_ = false;
  std::size_t thumbnails_started_ = 0, thumbnails_finished_ = 0;
  std::vector<std::pair<Kind, fs::path>> decodes_;
};

class LoaderTest : public ::testing::Test {
 protected:
  void TearDown() override { held_.release(); }  // a failed test leaves no decode waiting

  fs::path copy_fixture(const char* name, const std::string& as) {
    const fs::path to = dir_.path() / as;
    fs::copy_file(fixture(name), to);
    return to;
  }
  bool cache_image(const fs::path& path) {
    auto image = load_full(path);
    if (!image) return false;
    loader_.store(std::make_shared<const LoadedImage>(std::move(*image)));
    return true;
  }
  // Prefetch answers arrive in the wanted order: once the marker's answer is in, every path
  // wanted before it has been answered too. Returns the paths answered up to the marker.
  std::vector<fs::path> prefetch_answers_through(std::vector<fs::path> wanted, const fs::path& marker) {
    wanted.push_back(marker);
    loader_.request_prefetch(wanted);
    std::vector<fs::path> answered;
    while (true) {
      auto answer = next_answer(loader_.result_rx);
      if (answer.path == marker) return answered;
      answered.push_back(answer.path);
    }
  }
  // Thumbnail answers arrive in the order asked, as prefetch answers do.
  std::vector<fs::path> thumb_answers_through(const fs::path& marker) {
    loader_.request_thumbnail(marker);
    loader_.send_thumbnail_requests();
    std::vector<fs::path> answered;
    while (true) {
      auto answer = next_answer(loader_.thumb_rx);
      if (answer.path == marker) return answered;
      answered.push_back(answer.path);
    }
  }
  // The pool lends workers as it sees fit: when it lent none besides the held decode's, the
  // test cannot show decodes side by side. Every answer is awaited so no decode outlives it.
  void skip_without_second_worker(const std::vector<fs::path>& sent) {
    held_.release();
    for (std::size_t k = 0; k < sent.size(); ++k) next_answer(loader_.thumb_rx);
    GTEST_SKIP() << "the pool ran no second decode";
  }
  void install_db(std::optional<ThumbCache> cache) { loader_.db->replace(std::move(cache)); }

  TempDir dir_;
  ContextHandle ctx_ = std::make_shared<ShellContext>();
  HeldDecodes held_;
  ImageLoader loader_{ctx_, held_.decoders()};
};

// ---- active loader ----

TEST_F(LoaderTest, ActiveRequestIsAnsweredWithTheDecodedImage) {
  const auto photo = copy_fixture("gradient.jpg", "photo.jpg");
  loader_.request_active(photo);
  const auto answer = next_answer(loader_.result_rx);
  EXPECT_EQ(answer.path, photo);
  ASSERT_TRUE(answer.result) << answer.result.error();
  EXPECT_EQ(answer.result->path, photo);
  EXPECT_TRUE(loader_.in_flight.contains(photo));  // taken out by the per-frame update, not here
  EXPECT_TRUE(eventually([&] { return ctx_->repaint_requests() == 1; }));
}

TEST_F(LoaderTest, DecodeFailureIsAnAnswerToo) {
  loader_.request_active(dir_.path() / "missing.jpg");
  const auto answer = next_answer(loader_.result_rx);
  EXPECT_EQ(answer.path, dir_.path() / "missing.jpg");
  EXPECT_FALSE(answer.result);
  EXPECT_TRUE(eventually([&] { return ctx_->repaint_requests() == 1; }));
}

TEST_F(LoaderTest, NewerActiveRequestReplacesOneNotYetTaken) {
  const auto held = copy_fixture("gradient.jpg", "held.jpg");
  held_.hold(held);
  const auto b = copy_fixture("green.jpg", "b.jpg");
  const auto c = copy_fixture("red.png", "c.png");

  loader_.request_active(held);
  ASSERT_TRUE(held_.wait_for_decoder());  // the active loader is decoding it now
  loader_.request_active(b);              // stops the held decode
  loader_.request_active(c);              // replaces b, which the loader has not taken

  const auto answer = next_answer(loader_.result_rx);  // the stopped decode answers nothing
  EXPECT_EQ(answer.path, c);
  EXPECT_TRUE(answer.result);
  EXPECT_TRUE(held_.held_stopped());

  // Neither the stopped nor the replaced request stays in flight: b can be prefetched.
  EXPECT_FALSE(loader_.in_flight.contains(held));
  EXPECT_FALSE(loader_.in_flight.contains(b));
  const auto marker = copy_fixture("green.jpg", "marker.jpg");
  EXPECT_EQ(prefetch_answers_through({b}, marker), std::vector<fs::path>{b});
  EXPECT_TRUE(eventually([&] { return ctx_->repaint_requests() == 3; }));
}

TEST_F(LoaderTest, ActiveRequestDoesNotLookAtTheCacheOrInFlight) {
  const auto photo = copy_fixture("green.jpg", "p.jpg");
  ASSERT_TRUE(cache_image(photo));
  loader_.request_prefetch({photo});  // cached: nothing sent
  loader_.request_active(photo);
  EXPECT_EQ(next_answer(loader_.result_rx).path, photo);
}

// ---- prefetch ----

TEST_F(LoaderTest, PrefetchAnswersInRequestOrderAndMarksBothForms) {
  const auto a = copy_fixture("green.jpg", "a.jpg");
  const auto b = copy_fixture("red.png", "b.png");
  const fs::path a_written_otherwise = dir_.path().string() + "//./a.jpg";
  loader_.request_prefetch({a_written_otherwise, b});
  EXPECT_TRUE(loader_.in_flight.contains(normalize_path_string(a_written_otherwise)));
  EXPECT_TRUE(loader_.in_flight.contains(a_written_otherwise));
  EXPECT_TRUE(loader_.in_flight.contains(a));  // equal paths: the same member

  const auto first = next_answer(loader_.result_rx);
  EXPECT_EQ(first.path.native(), a_written_otherwise.native());  // exactly as requested
  EXPECT_TRUE(first.result);
  EXPECT_EQ(next_answer(loader_.result_rx).path, b);
}

TEST_F(LoaderTest, PrefetchSkipsPathsInFlightOrCachedUnderAnyForm) {
  const auto in_flight = copy_fixture("green.jpg", "flying.jpg");
  const auto cached = copy_fixture("red.png", "Cached.png");
  ASSERT_TRUE(cache_image(cached));
  fs::create_directory(dir_.path() / "sub");
  loader_.request_prefetch({in_flight});
  ASSERT_EQ(next_answer(loader_.result_rx).path, in_flight);  // stays in flight: not taken out

  fs::create_directory_symlink(dir_.path(), dir_.path() / "linked");
  const std::vector<fs::path> skipped = {
      in_flight,
      dir_.path() / "." / "flying.jpg",  // equal path
      cached,
      dir_.path().string() + "//Cached.png",                // equal path
      fs::path(dir_.path() / "sub" / ".." / "Cached.png"),  // same file on disk
      dir_.path() / "linked" / "Cached.png",                // through a linked folder
  };
  EXPECT_TRUE(prefetch_answers_through(skipped, copy_fixture("green.jpg", "marker.jpg")).empty());
}

TEST_F(LoaderTest, FilesDifferingInCaseOrByABackslashAreNeverTakenForOneAnother) {
  // Four files of distinct sizes: green 40 wide, red 8, gradient 64.
  fs::create_directory(dir_.path() / "a");
  const std::vector<std::pair<fs::path, uint32_t>> files = {
      {copy_fixture("green.jpg", "a.jpg"), 40},
      {copy_fixture("red.png", "A.jpg"), 8},
      {copy_fixture("gradient.jpg", "a\\b.jpg"), 64},
      {copy_fixture("red.png", "a/b.jpg"), 8},
  };
  // None is in flight for another: each is sent and answered.
  std::vector<fs::path> sent;
  for (const auto& file : files) sent.push_back(file.first);
  loader_.request_prefetch(sent);
  std::vector<fs::path> answered;
  for (std::size_t k = 0; k < files.size(); ++k) {
    auto answer = next_answer(loader_.result_rx);
    ASSERT_TRUE(answer.result) << answer.path;
    answered.push_back(answer.path);
    loader_.store(std::make_shared<const LoadedImage>(std::move(*answer.result)));
  }
  EXPECT_EQ(answered, sent);

  // Each answers for itself only, whichever way it is asked for.
  for (const auto& [path, width] : files) {
    for (const fs::path& form : {path, fs::path(path.parent_path().string() + "/./" + path.filename().string())}) {
      const SharedImage hit = loader_.get_cached(form);
      ASSERT_NE(hit, nullptr) << form;
      EXPECT_EQ(hit->path, path) << form;
      EXPECT_EQ(hit->width, width) << form;
    }
  }
  EXPECT_EQ(loader_.get_cached(dir_.path() / "B.jpg"), nullptr);
}

TEST_F(LoaderTest, PrefetchOfAFailingPathAnswersTheError) {
  loader_.request_prefetch({dir_.path() / "missing.png"});
  const auto answer = next_answer(loader_.result_rx);
  EXPECT_FALSE(answer.result);
}

TEST_F(LoaderTest, PrefetchesOfAPictureLeftBehindAreDropped) {
  const auto held = copy_fixture("gradient.jpg", "held.jpg");
  held_.hold(held);
  const auto left_a = copy_fixture("green.jpg", "left_a.jpg");
  const auto left_b = copy_fixture("red.png", "left_b.png");
  const auto next_a = copy_fixture("green.jpg", "next_a.jpg");
  const auto next_b = copy_fixture("red.png", "next_b.png");
  loader_.request_prefetch({held, left_a, left_b});
  ASSERT_TRUE(held_.wait_for_decoder());
  loader_.request_prefetch({next_a, next_b});  // the user moved on
  for (const auto& left : {held, left_a, left_b}) EXPECT_FALSE(loader_.in_flight.contains(left)) << left;

  // The decode under way stops and answers nothing.
  const auto marker = copy_fixture("green.jpg", "marker.jpg");
  EXPECT_EQ(prefetch_answers_through({next_a, next_b}, marker), (std::vector<fs::path>{next_a, next_b}));
  EXPECT_TRUE(held_.held_stopped());
  EXPECT_EQ(held_.full_decodes(), (std::vector<fs::path>{held, next_a, next_b, marker}));

  // Dropped ones can be wanted again later.
  EXPECT_EQ(prefetch_answers_through({left_a}, copy_fixture("green.jpg", "marker2.jpg")),
            std::vector<fs::path>{left_a});
}

TEST_F(LoaderTest, RepeatedWantedListKeepsItsQueuedPaths) {
  const auto held = copy_fixture("gradient.jpg", "held.jpg");
  held_.hold(held);
  const auto a = copy_fixture("green.jpg", "a.jpg");
  const auto b = copy_fixture("red.png", "b.png");
  loader_.request_prefetch({held, a, b});
  ASSERT_TRUE(held_.wait_for_decoder());
  loader_.request_prefetch({held, a, b});  // the same step asks again: nothing dropped, nothing doubled
  EXPECT_TRUE(loader_.in_flight.contains(a));
  held_.release();
  EXPECT_EQ(next_answer(loader_.result_rx).path, held);
  EXPECT_EQ(prefetch_answers_through({a, b}, copy_fixture("green.jpg", "marker.jpg")), (std::vector<fs::path>{a, b}));
  EXPECT_EQ(std::ranges::count(held_.full_decodes(), a), 1);
}

TEST_F(LoaderTest, StepOntoAPrefetchIsAnsweredOnceAndOntoAQueuedOneAtOnce) {
  const auto held = copy_fixture("gradient.jpg", "held.jpg");
  held_.hold(held);
  const auto queued = copy_fixture("green.jpg", "queued.jpg");
  const auto after = copy_fixture("red.png", "after.png");
  loader_.request_prefetch({held, queued, after});
  ASSERT_TRUE(held_.wait_for_decoder());

  // Onto the picture being decoded: its decode answers, the active loader gets nothing.
  loader_.request_active(held);
  {
    std::lock_guard lock(loader_.active->mutex);
    EXPECT_FALSE(loader_.active->request.has_value());
  }
  // Onto a picture only wanted: the active loader decodes it while the prefetch is still held.
  loader_.request_active(queued);
  const auto first = next_answer(loader_.result_rx);
  EXPECT_EQ(first.path, queued);
  EXPECT_TRUE(first.result);
  held_.release();

  EXPECT_EQ(next_answer(loader_.result_rx).path, held);
  EXPECT_EQ(next_answer(loader_.result_rx).path, after);
  // An idle active loader would have taken a request for the held picture before this one.
  const auto marker = copy_fixture("green.jpg", "marker.jpg");
  loader_.request_active(marker);
  EXPECT_EQ(next_answer(loader_.result_rx).path, marker);
  EXPECT_EQ(held_.picture_decodes(), (std::vector<fs::path>{held, queued, after, marker}));
}

TEST_F(LoaderTest, StepOntoAFinishedPrefetchWhoseAnswerWasTakenAsksTheActiveLoader) {
  const auto photo = copy_fixture("green.jpg", "p.jpg");
  loader_.request_prefetch({photo});
  const auto answer = next_answer(loader_.result_rx);
  loader_.in_flight.erase(normalize_path_string(answer.path));  // taken, as the per-frame update does
  loader_.in_flight.erase(answer.path);
  loader_.request_active(photo);  // not cached (evicted, say): decoded again, never left waiting
  EXPECT_EQ(next_answer(loader_.result_rx).path, photo);
}

// Whether neither loader has anything left to do: every answer they will give has been sent.
bool idle(ImageLoader& loader) {
  std::scoped_lock lock(loader.active->mutex, loader.prefetch->mutex);
  return !loader.active->request && !loader.active->decoding && loader.prefetch->wanted.empty() &&
         !loader.prefetch->decoding;
}

// Request sequences around a held decode (held.jpg, asked for first): which decodes are stopped,
// what is answered and decoded, and that once every answer is taken nothing stays in flight.
TEST(LoaderStops, DecodesNobodyWaitsForStopAndAnswerNothing) {
  struct Step {
    bool active;  // else a prefetch wanted list
    std::vector<const char*> names;
  };
  struct Case {
    const char* what;
    Step first;  // starts the held decode
    std::vector<Step> then;
    bool stopped;
    std::vector<std::string> answered, decoded;  // sorted
  };
  const Step active_held{true, {"held.jpg"}};
  const std::vector<Case> cases = {
      {"another file asked for: the active decode stops",
       active_held,
       {{true, {"a.jpg"}}},
       true,
       {"a.jpg"},
       {"a.jpg", "held.jpg"}},
      {"the same file asked for, spelled otherwise: it goes on and answers once",
       active_held,
       {{true, {"./held.jpg"}}},
       false,
       {"held.jpg"},
       {"held.jpg"}},
      {"a request replaced before it was taken is never decoded",
       active_held,
       {{true, {"a.jpg"}}, {true, {"b.png"}}},
       true,
       {"b.png"},
       {"b.png", "held.jpg"}},
      {"back onto a stopped picture: it is decoded again",
       active_held,
       {{true, {"a.jpg"}}, {true, {"held.jpg"}}},
       true,
       {"held.jpg"},
       {"held.jpg", "held.jpg"}},
      {"a wanted list without it: the prefetch decode stops",
       {false, {"held.jpg", "a.jpg"}},
       {{false, {"b.png"}}},
       true,
       {"b.png"},
       {"b.png", "held.jpg"}},
      {"a wanted list still holding it: it goes on",
       {false, {"held.jpg"}},
       {{false, {"a.jpg", "held.jpg"}}},
       false,
       {"a.jpg", "held.jpg"},
       {"a.jpg", "held.jpg"}},
      {"a step onto the prefetch decode waits for it past the next wanted list",
       {false, {"held.jpg", "a.jpg"}},
       {{true, {"held.jpg"}}, {false, {"b.png"}}},
       false,
       {"b.png", "held.jpg"},
       {"b.png", "held.jpg"}},
      {"a step on from there: nobody waits for it and it stops",
       {false, {"held.jpg"}},
       {{true, {"held.jpg"}}, {true, {"c.jpg"}}, {false, {"b.png"}}},
       true,
       {"b.png", "c.jpg"},
       {"b.png", "c.jpg", "held.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [fixture_name, name] :
         {std::pair{"gradient.jpg", "held.jpg"}, {"green.jpg", "a.jpg"}, {"red.png", "b.png"}, {"green.jpg", "c.jpg"}})
      fs::copy_file(fixture(fixture_name), dir.path() / name);
    HeldDecodes held;
    held.hold(dir.path() / "held.jpg");
    ImageLoader loader(std::make_shared<ShellContext>(), held.decoders());
    const auto run = [&](const Step& step) {
      std::vector<fs::path> paths;
      for (const char* name : step.names) paths.push_back(dir.path() / name);
      if (step.active) {
        loader.request_active(paths.front());
      } else {
        loader.request_prefetch(paths);
      }
    };
    run(c.first);
    ASSERT_TRUE(held.wait_for_decoder());
    for (const Step& step : c.then) run(step);
    held.release();
    ASSERT_TRUE(eventually([&] { return idle(loader); }));

    std::vector<std::string> answered;
    while (auto answer = loader.result_rx.try_recv()) {
      EXPECT_TRUE(answer->result) << answer->path;
      answered.push_back(answer->path.filename().string());
      loader.in_flight.erase(normalize_path_string(answer->path));  // as the per-frame update does
      loader.in_flight.erase(answer->path);
    }
    std::vector<std::string> decoded;
    for (const auto& path : held.picture_decodes()) decoded.push_back(path.filename().string());
    std::ranges::sort(answered);
    std::ranges::sort(decoded);
    EXPECT_EQ(held.held_stopped(), c.stopped);
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_TRUE(loader.in_flight.empty()) << loader.in_flight.size() << " left in flight";
  }
}

// ---- decoded-image cache ----

TEST_F(LoaderTest, GetCachedFindsAnyFormOfThePath) {
  const auto photo = copy_fixture("green.jpg", "Photo.jpg");
  EXPECT_EQ(loader_.get_cached(photo), nullptr);
  ASSERT_TRUE(cache_image(photo));
  for (const fs::path& form :
       {photo, fs::path(dir_.path().string() + "/./Photo.jpg"), fs::relative(photo, fs::current_path())}) {
    const SharedImage hit = loader_.get_cached(form);
    ASSERT_NE(hit, nullptr) << form;
    EXPECT_EQ(hit->path, photo);
  }
  EXPECT_EQ(loader_.get_cached(dir_.path() / "other.jpg"), nullptr);
  EXPECT_EQ(loader_.get_cached(dir_.path() / "PHOTO.jpg"), nullptr);  // another file's name
}

TEST_F(LoaderTest, EvictionStartsAtSixteenAndKeepsTheSameFiles) {
  const auto add = [&](int k) {
    const fs::path path = dir_.path() / ("img" + std::to_string(k) + ".jpg");
    LoadedImage image;
    image.path = path;
    loader_.store(std::make_shared<const LoadedImage>(std::move(image)));
    return path;
  };
  std::vector<fs::path> all;
  for (int k = 0; k < 15; ++k) all.push_back(add(k));
  loader_.evict_except({all[0]}, {all[0]});
  EXPECT_EQ(loader_.cache.size(), 15u);

  all.push_back(add(15));
  const std::vector<fs::path> keep = {all[3], fs::path(dir_.path().string() + "//./img4.jpg"), dir_.path() / "IMG5.JPG",
                                      dir_.path() / "absent.jpg", all[3]};
  loader_.evict_except(keep, keep);
  EXPECT_EQ(loader_.cache.size(), 2u);
  for (const auto& k : {all[3], all[4]}) EXPECT_NE(loader_.get_cached(k), nullptr) << k;
  EXPECT_EQ(loader_.get_cached(all[5]), nullptr);  // IMG5.JPG is another file
}

fs::path img(const fs::path& dir, int k) { return dir / fmt::format("img{}.jpg", k); }

std::vector<fs::path> imgs(const fs::path& dir, const std::vector<int>& ks) {
  std::vector<fs::path> paths;
  for (int k : ks) paths.push_back(img(dir, k));
  return paths;
}

// A picture of `bytes` bytes of pixels named "img<k>.jpg" in the test folder, with a screen copy
// of `copy` bytes when that is not 0.
SharedImage picture_of(const fs::path& dir, int k, std::size_t bytes, std::size_t copy = 0) {
  LoadedImage image;
  image.path = img(dir, k);
  image.image.pixels.resize(bytes);
  if (copy != 0) image.screen = std::make_shared<const RgbaImage>(RgbaImage{0, 0, PixelBytes(copy)});
  return std::make_shared<const LoadedImage>(std::move(image));
}

TEST_F(LoaderTest, ByteBudgetDropsTheOldestOthersAndNeverTheKeptOnes) {
  struct Case {
    const char* what;
    uint64_t budget;
    std::vector<std::size_t> sizes;  // picture k stored k-th
    std::vector<int> keep;
    std::vector<int> cached;               // what is left, in order
    std::vector<std::size_t> copies = {};  // bytes of picture k's screen copy; none when absent
    std::vector<int> whole = {};           // held whole: the others with a copy keep only that
    std::vector<int> copy_only = {};       // of `cached`, those held as their screen copy
  };
  const std::vector<Case> cases = {
      {"within the budget: nothing goes", 100, {10, 10, 10, 10, 10}, {4}, {0, 1, 2, 3, 4}},
      {"exactly the budget: nothing goes", 100, {50, 50}, {}, {0, 1}},
      {"over it: the oldest go until within", 100, {30, 30, 30, 30, 30, 30}, {5}, {3, 4, 5}},
      {"an old kept one stays, younger others go", 100, {30, 30, 30, 30, 30, 30}, {0}, {0, 4, 5}},
      {"one large old picture makes room alone", 50, {80, 10, 10, 10, 10}, {4}, {1, 2, 3, 4}},
      {"the kept ones alone over it: all others go", 100, {50, 50, 50, 50, 50}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"the 16-entry cut still holds within the budget", 1000, std::vector<std::size_t>(16, 1), {3, 7}, {3, 7}},
      {"outside the whole list only the screen copy stays",
       1000,
       {100, 100, 100, 100, 100},
       {0, 1, 2, 3, 4},
       {0, 1, 2, 3, 4},
       {10, 10, 10, 10, 10},
       {1, 2, 3},
       {0, 4}},
      {"pictures that fit the screen stay whole", 1000, {100, 100, 100}, {0, 1, 2}, {0, 1, 2}, {0, 10, 0}, {2}, {1}},
      {"screen copies make room before anything goes",
       250,
       std::vector<std::size_t>(6, 100),
       {2, 3, 4},
       {0, 1, 2, 3, 4, 5},
       std::vector<std::size_t>(6, 10),
       {3},
       {0, 1, 2, 4, 5}},
      {"over it even as copies: the oldest others go, kept ones stay as copies",
       140,
       std::vector<std::size_t>(6, 100),
       {3, 4, 5},
       {2, 3, 4, 5},
       std::vector<std::size_t>(6, 10),
       {4},
       {2, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loader_.cache.clear();
    loader_.evict_except({}, {});
    loader_.cache_budget = 1 << 20;
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      const std::size_t copy = k < c.copies.size() ? c.copies[k] : 0;
      loader_.store(picture_of(dir_.path(), int(k), c.sizes[k], copy));
    }
    loader_.cache_budget = c.budget;
    loader_.evict_except(imgs(dir_.path(), c.keep), imgs(dir_.path(), c.whole));
    std::vector<int> cached, copy_only;
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      const SharedImage held = loader_.get_cached(img(dir_.path(), int(k)));
      if (!held) continue;
      cached.push_back(int(k));
      if (held->image.pixels.empty()) copy_only.push_back(int(k));
      const std::size_t copy = k < c.copies.size() ? c.copies[k] : 0;
      EXPECT_EQ(held->screen ? held->screen->pixels.size() : 0, copy) << k;
    }
    EXPECT_EQ(cached, c.cached);
    EXPECT_EQ(copy_only, c.copy_only);
  }
}

TEST_F(LoaderTest, StoredPictureStaysUntilTheNextStepEvenAloneOverTheBudget) {
  loader_.cache_budget = 100;
  loader_.store(picture_of(dir_.path(), 0, 150));  // the start-up picture: no step yet
  EXPECT_NE(loader_.get_cached(dir_.path() / "img0.jpg"), nullptr);
  loader_.evict_except({dir_.path() / "img1.jpg"}, {dir_.path() / "img1.jpg"});
  loader_.store(picture_of(dir_.path(), 1, 30));
  loader_.store(picture_of(dir_.path(), 2, 150));  // an answer for a picture already left
  EXPECT_EQ(loader_.get_cached(dir_.path() / "img0.jpg"), nullptr);
  EXPECT_NE(loader_.get_cached(dir_.path() / "img1.jpg"), nullptr);
  EXPECT_NE(loader_.get_cached(dir_.path() / "img2.jpg"), nullptr);
  loader_.evict_except({dir_.path() / "img1.jpg"}, {dir_.path() / "img1.jpg"});
  EXPECT_EQ(loader_.get_cached(dir_.path() / "img2.jpg"), nullptr);
}

TEST_F(LoaderTest, StoredPictureIsHeldWholeOnlyWhereTheLastStepWantsIt) {
  const auto held = [&](int k) { return loader_.get_cached(img(dir_.path(), k)); };
  loader_.store(picture_of(dir_.path(), 0, 100, 10));
  EXPECT_FALSE(held(0)->image.pixels.empty());  // before the first step it is the picture shown

  loader_.evict_except(imgs(dir_.path(), {0, 1, 2}), imgs(dir_.path(), {1}));
  EXPECT_TRUE(held(0)->image.pixels.empty());
  loader_.store(picture_of(dir_.path(), 1, 100, 10));
  loader_.store(picture_of(dir_.path(), 2, 100, 10));
  EXPECT_EQ(held(1)->image.pixels.size(), 100u);
  const SharedImage copy = held(2);
  EXPECT_TRUE(copy->image.pixels.empty());
  EXPECT_EQ(copy->screen->pixels.size(), 10u);

  // A screen copy arriving after the whole picture (a decode of each was under way) adds nothing.
  const SharedImage whole = held(1);
  loader_.store(std::make_shared<const LoadedImage>(screen_copy_only(*whole)));
  EXPECT_EQ(held(1), whole);
  // The whole picture replaces its copy.
  loader_.store(picture_of(dir_.path(), 0, 100, 10));
  loader_.evict_except(imgs(dir_.path(), {0, 1, 2}), imgs(dir_.path(), {0, 1}));
  loader_.store(picture_of(dir_.path(), 0, 100, 10));
  EXPECT_EQ(held(0)->image.pixels.size(), 100u);

  // Stepping away keeps the very screen copy the whole picture had: a step copies no pixels.
  const SharedImage left = held(1);
  loader_.evict_except(imgs(dir_.path(), {0, 1, 2}), imgs(dir_.path(), {0}));
  EXPECT_TRUE(held(1)->image.pixels.empty());
  EXPECT_EQ(held(1)->screen, left->screen);
}

TEST_F(LoaderTest, SteppingThroughAFolderStaysWithinTheBudget) {
  // Twenty pictures of 10 bytes, a budget of six: each step keeps its five around the current
  // one, and the neighbours' prefetches arriving after the step are held to the budget too.
  // Pictures larger than the screen are held whole only while current (the App's zoom asked for
  // it), the neighbours as screen copies.
  struct Case {
    const char* what;
    std::size_t copy;  // bytes of each picture's screen copy
  };
  for (const Case& c : {Case{"pictures that fit the screen", 0}, Case{"pictures larger than the screen", 2}}) {
    SCOPED_TRACE(c.what);
    constexpr int kFiles = 20;
    constexpr uint64_t kPicture = 10;
    loader_.cache.clear();
    loader_.evict_except({}, {});
    loader_.cache_budget = 6 * kPicture;
    const auto at = [&](int k) { return (k % kFiles + kFiles) % kFiles; };
    const auto path_of = [&](int k) { return img(dir_.path(), at(k)); };
    const auto lacks_whole = [&](int k) {
      const SharedImage held = loader_.get_cached(path_of(k));
      return !held || is_screen_copy_only(*held);
    };
    for (int step = 0; step < 100; ++step) {
      SCOPED_TRACE(step);
      const int current = step % kFiles;
      std::vector<fs::path> keep;
      for (int offset = -2; offset <= 2; ++offset) keep.push_back(path_of(current + offset));
      const std::vector<fs::path> whole{path_of(current)};
      loader_.evict_except(keep, whole);
      // The whole current picture, then the prefetches of the neighbours' copies.
      if (lacks_whole(current)) loader_.store(picture_of(dir_.path(), at(current), kPicture, c.copy));
      for (int offset : {1, -1, 2, -2}) {
        if (loader_.get_cached(path_of(current + offset))) continue;
        const SharedImage decoded = picture_of(dir_.path(), at(current + offset), kPicture, c.copy);
        loader_.store(c.copy ? std::make_shared<const LoadedImage>(screen_copy_only(*decoded)) : decoded);
      }
      uint64_t bytes = 0;
      for (const auto& [path, entry] : loader_.cache) {
        bytes += entry.image->image.pixels.size() + (entry.image->screen ? entry.image->screen->pixels.size() : 0);
        const bool near = std::ranges::any_of(whole, [&](const fs::path& w) { return paths_equal(w, path); });
        if (!near && c.copy) {
          EXPECT_TRUE(entry.image->image.pixels.empty()) << path;
        }
      }
      EXPECT_LE(bytes, loader_.cache_budget);
      for (const auto& kept : keep) EXPECT_NE(loader_.get_cached(kept), nullptr) << kept;
      EXPECT_FALSE(lacks_whole(current));
    }
  }
}

TEST_F(LoaderTest, PicturesTheCacheLetsGoAreFreed) {
  // Dropped by the cut, by the budget, for their screen copy, and replaced by a newer decode.
  std::vector<std::weak_ptr<const LoadedImage>> gone;
  const auto add = [&](int k, std::size_t copy) {
    SharedImage image = picture_of(dir_.path(), k, 100, copy);
    gone.push_back(image);
    loader_.store(std::move(image));
  };
  for (int k = 0; k < 16; ++k) add(k, 0);
  loader_.evict_except(imgs(dir_.path(), {15}), imgs(dir_.path(), {15}));
  loader_.cache_budget = 250;
  add(20, 0);
  add(21, 10);
  add(21, 10);
  loader_.cache_budget = 150;
  loader_.evict_except(imgs(dir_.path(), {20, 21}), imgs(dir_.path(), {20}));
  for (std::size_t i = 0; i < gone.size(); ++i) {
    if (i != 16) {  // all but img20
      EXPECT_TRUE(eventually([&] { return gone[i].expired(); })) << i;
    }
  }
  EXPECT_FALSE(gone[16].expired());
}

TEST_F(LoaderTest, PrefetchAsksWholePicturesWhereTheLastStepWantsThemAndScreenCopiesElsewhere) {
  // Around img2: img1 cached as its copy, img3 whole, img4 as its copy, img0 not at all.
  const auto copy_of = [&](int k) {
    return std::make_shared<const LoadedImage>(screen_copy_only(*picture_of(dir_.path(), k, 10, 2)));
  };
  loader_.evict_except(imgs(dir_.path(), {0, 1, 2, 3, 4}), imgs(dir_.path(), {1, 2, 3}));
  loader_.store(copy_of(1));
  loader_.store(picture_of(dir_.path(), 3, 10, 2));
  loader_.store(copy_of(4));
  const fs::path marker = img(dir_.path(), 5);
  EXPECT_EQ(prefetch_answers_through(imgs(dir_.path(), {3, 1, 4, 0}), marker), imgs(dir_.path(), {1, 0}));
  EXPECT_EQ(held_.full_decodes(), imgs(dir_.path(), {1}));
  EXPECT_EQ(held_.screen_decodes(), imgs(dir_.path(), {0, 5}));
}

TEST_F(LoaderTest, StepOntoAScreenCopyBeingDecodedWaitsForIt) {
  const auto held = copy_fixture("gradient.jpg", "held.jpg");
  held_.hold(held);
  loader_.evict_except({held}, {dir_.path() / "elsewhere.jpg"});
  loader_.request_prefetch({held});
  ASSERT_TRUE(held_.wait_for_decoder());
  ASSERT_EQ(held_.screen_decodes(), std::vector<fs::path>{held});
  loader_.request_active(held);  // the screen copy is what the active loader would give too
  held_.release();
  EXPECT_EQ(next_answer(loader_.result_rx).path, held);
  ASSERT_TRUE(eventually([&] { return idle(loader_); }));
  EXPECT_FALSE(loader_.result_rx.try_recv());
  EXPECT_TRUE(held_.picture_decodes().empty());
}

TEST_F(LoaderTest, AWholeDecodeOfAPictureSteppedAwayFromStops) {
  const auto held = copy_fixture("gradient.jpg", "held.jpg");
  const auto next = copy_fixture("green.jpg", "next.jpg");
  held_.hold(held);
  loader_.evict_except({held, next}, {held});
  loader_.request_prefetch({held});  // the zoom on it wants the whole
  ASSERT_TRUE(held_.wait_for_decoder());
  ASSERT_EQ(held_.full_decodes(), std::vector<fs::path>{held});
  loader_.evict_except({held, next}, {next});  // the step onto the next: a neighbour now
  EXPECT_TRUE(prefetch_answers_through({held}, copy_fixture("red.png", "marker.png")).empty());
  EXPECT_TRUE(held_.held_stopped());
  EXPECT_FALSE(loader_.in_flight.contains(held));
  EXPECT_EQ(held_.full_decodes(), std::vector<fs::path>{held});
}

// ---- thumbnails ----

TEST_F(LoaderTest, ThumbnailIsRequestedOncePerExactPath) {
  const auto upper = copy_fixture("green.jpg", "A.jpg");
  const auto lower = copy_fixture("red.png", "a.jpg");
  for (int k = 0; k < 100; ++k) loader_.request_thumbnail(upper);
  loader_.request_thumbnail(lower);  // another spelling is another entry
  EXPECT_EQ(loader_.thumbs.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ThumbPending>(loader_.thumbs.at(upper)));

  const auto answered = thumb_answers_through(copy_fixture("green.jpg", "marker.jpg"));
  EXPECT_EQ(answered, (std::vector<fs::path>{upper, lower}));
}

TEST_F(LoaderTest, UndecodableThumbnailGetsNoAnswerAndIsNeverSentAgain) {
  const auto broken = copy_fixture("broken.jpg", "broken.jpg");
  loader_.request_thumbnail(broken);
  loader_.request_thumbnail(broken);
  const auto answered = thumb_answers_through(copy_fixture("green.jpg", "marker.jpg"));
  EXPECT_TRUE(answered.empty());
  EXPECT_TRUE(std::holds_alternative<ThumbPending>(loader_.thumbs.at(broken)));
}

TEST_F(LoaderTest, EachThumbnailAnswerAndNothingElseAsksForAFrame) {
  // At every frame request, take what has arrived: exactly one new answer each time.
  std::mutex mutex;
  std::vector<std::size_t> arrived_per_request;
  std::size_t answers = 0;
  ctx_->set_waker([&](std::chrono::milliseconds) {
    std::lock_guard lock(mutex);
    std::size_t arrived = 0;
    while (loader_.thumb_rx.try_recv()) ++arrived;
    arrived_per_request.push_back(arrived);
    answers += arrived;
  });
  loader_.request_thumbnail(copy_fixture("broken.jpg", "broken1.jpg"));
  loader_.request_thumbnail(copy_fixture("green.jpg", "good1.jpg"));
  loader_.request_thumbnail(copy_fixture("broken.jpg", "broken2.jpg"));
  loader_.request_thumbnail(copy_fixture("red.png", "good2.png"));
  loader_.send_thumbnail_requests();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return answers == 2;
  }));
  ctx_->set_waker(nullptr);
  EXPECT_EQ(arrived_per_request, (std::vector<std::size_t>{1, 1}));
}

TEST_F(LoaderTest, ThumbnailWithoutDatabaseIsDecodedAndAnswered) {
  const auto photo = copy_fixture("gradient.jpg", "photo.jpg");
  loader_.request_thumbnail(photo);
  loader_.send_thumbnail_requests();
  const auto answer = next_answer(loader_.thumb_rx);
  EXPECT_EQ(answer.path, photo);
  EXPECT_GT(answer.image.width, 0u);
  EXPECT_LE(answer.image.width, kThumbMaxWidth);
  EXPECT_LE(answer.image.height, kThumbMaxHeight);
  EXPECT_EQ(answer.image.pixels.size(), size_t(answer.image.width) * answer.image.height * 4);
}

TEST_F(LoaderTest, StoredThumbnailIsAnsweredWithoutDecoding) {
  const auto photo = copy_fixture("gradient.jpg", "photo.jpg");
  auto db = ThumbCache::open(dir_.path());
  ASSERT_TRUE(db);
  const RgbaImage stored{3, 2, PixelBytes(3 * 2 * 4, 200)};
  ASSERT_TRUE(db->put(photo, stored));
  install_db(std::move(db));

  loader_.request_thumbnail(photo);
  loader_.send_thumbnail_requests();
  const auto answer = next_answer(loader_.thumb_rx);
  EXPECT_EQ(answer.image.width, 3u);
  EXPECT_EQ(answer.image.height, 2u);
}

TEST_F(LoaderTest, DecodedThumbnailIsStoredInTheInstalledDatabase) {
  const auto photo = copy_fixture("gradient.jpg", "photo.jpg");
  install_db(ThumbCache::open(dir_.path()));
  loader_.request_thumbnail(photo);
  loader_.send_thumbnail_requests();
  const auto answer = next_answer(loader_.thumb_rx);

  auto reopened = ThumbCache::open(dir_.path());
  ASSERT_TRUE(reopened);
  const auto stored = reopened->get(photo);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width, answer.image.width);
  EXPECT_EQ(stored->height, answer.image.height);
}

TEST_F(LoaderTest, ThumbnailDecodedAcrossAFolderChangeGoesIntoTheNewDatabase) {
  const fs::path old_folder = dir_.path() / "old", new_folder = dir_.path() / "new";
  fs::create_directories(old_folder);
  fs::create_directories(new_folder);
  const fs::path held = old_folder / "held.jpg";
  fs::copy_file(fixture("gradient.jpg"), held);
  held_.hold(held);
  const auto queued = old_folder / "queued.jpg";
  fs::copy_file(fixture("green.jpg"), queued);
  install_db(ThumbCache::open(old_folder));

  loader_.request_thumbnail(held);
  loader_.request_thumbnail(queued);
  loader_.send_thumbnail_requests();
  ASSERT_TRUE(held_.wait_for_decoder());  // past the database read, decoding
  auto new_db = ThumbCache::open(new_folder);
  ASSERT_TRUE(new_db);
  install_db(new_db);
  held_.release();

  EXPECT_EQ(next_answer(loader_.thumb_rx).path, held);
  EXPECT_EQ(next_answer(loader_.thumb_rx).path, queued);  // queued requests are still worked off
  EXPECT_TRUE(new_db->get(held));
  EXPECT_TRUE(new_db->get(queued));
  auto old_db = ThumbCache::open(old_folder);
  ASSERT_TRUE(old_db);
  EXPECT_FALSE(old_db->get(held));
  EXPECT_FALSE(old_db->get(queued));
}

TEST_F(LoaderTest, ThumbnailsDecodedTogetherAreAnsweredInRequestOrder) {
  const std::size_t limit = thumb_decodes_in_flight();
  if (limit < 2) GTEST_SKIP() << "one decode at a time on this machine";
  const auto first = copy_fixture("gradient.jpg", "first.jpg");
  held_.hold(first);
  std::vector<fs::path> sent = {first};
  for (std::size_t k = 1; k < limit; ++k)
    sent.push_back(copy_fixture(k % 2 ? "green.jpg" : "red.png", fmt::format("later{}.jpg", k)));
  for (const auto& path : sent) loader_.request_thumbnail(path);
  loader_.send_thumbnail_requests();

  // Later ones finish while the first is still decoding, and wait for it.
  ASSERT_TRUE(held_.wait_for_decoder());
  if (!held_.wait_for_thumbnails_finished(1)) return skip_without_second_worker(sent);
  EXPECT_FALSE(loader_.thumb_rx.try_recv());
  held_.release();
  for (const auto& path : sent) {
    const auto answer = next_answer(loader_.thumb_rx);
    EXPECT_EQ(answer.path, path);
    EXPECT_GT(answer.image.width, 0u) << path;
  }
}

TEST_F(LoaderTest, ThumbnailDecodesInFlightStayWithinTheLimit) {
  const std::size_t limit = thumb_decodes_in_flight();
  EXPECT_GE(limit, 1u);
  EXPECT_LE(limit, 8u);
  const auto first = copy_fixture("gradient.jpg", "first.jpg");
  held_.hold(first);
  std::vector<fs::path> sent = {first};
  for (std::size_t k = 1; k < limit * 3; ++k) sent.push_back(copy_fixture("green.jpg", fmt::format("later{}.jpg", k)));
  for (const auto& path : sent) loader_.request_thumbnail(path);
  loader_.send_thumbnail_requests();

  // With the oldest held, the loader takes no more than the limit: the rest wait in the queue.
  // The pool may lend fewer workers than that, so only the upper bound is certain.
  ASSERT_TRUE(held_.wait_for_decoder());
  if (!held_.wait_for_thumbnails_finished(1)) return skip_without_second_worker(sent);
  std::this_thread::sleep_for(200ms);  // time for a loader that takes more to show it
  EXPECT_LE(held_.thumbnails_started(), limit);
  held_.release();
  for (const auto& path : sent) EXPECT_EQ(next_answer(loader_.thumb_rx).path, path);
  EXPECT_EQ(held_.thumbnails_started(), sent.size());
}

TEST_F(LoaderTest, StoredAndFailedThumbnailsKeepTheirPlaceAmongDecodes) {
  const auto held = copy_fixture("gradient.jpg", "held.jpg");
  const auto stored = copy_fixture("green.jpg", "stored.jpg");
  const auto broken = copy_fixture("broken.jpg", "broken.jpg");
  const auto decoded = copy_fixture("red.png", "decoded.png");
  auto db = ThumbCache::open(dir_.path());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->put(stored, RgbaImage{3, 2, PixelBytes(3 * 2 * 4, 200)}));
  install_db(std::move(db));
  held_.hold(held);
  for (const auto& path : {held, stored, broken, decoded}) loader_.request_thumbnail(path);
  loader_.send_thumbnail_requests();
  ASSERT_TRUE(held_.wait_for_decoder());
  held_.release();

  EXPECT_EQ(next_answer(loader_.thumb_rx).path, held);
  const auto from_db = next_answer(loader_.thumb_rx);
  EXPECT_EQ(from_db.path, stored);
  EXPECT_EQ(from_db.image.width, 3u);
  EXPECT_EQ(next_answer(loader_.thumb_rx).path, decoded);  // the broken one has no answer
  EXPECT_TRUE(eventually([&] { return ctx_->repaint_requests() == 3; }));
}

TEST_F(LoaderTest, ThumbnailsNoLongerAskedForBeforeTheirDecodeBeganAreNeverDecoded) {
  const std::size_t limit = thumb_decodes_in_flight();
  const auto first = copy_fixture("gradient.jpg", "first.jpg");
  held_.hold(first);
  std::vector<fs::path> sent = {first};
  for (std::size_t k = 1; k < limit * 3; ++k) sent.push_back(copy_fixture("green.jpg", fmt::format("later{}.jpg", k)));
  for (const auto& path : sent) loader_.request_thumbnail(path);
  loader_.send_thumbnail_requests();
  ASSERT_TRUE(held_.wait_for_decoder());

  // The next frame's views show another entry only: what the loader has not taken yet is dropped.
  const auto marker = copy_fixture("red.png", "marker.png");
  loader_.request_thumbnail(marker);
  loader_.send_thumbnail_requests();
  EXPECT_FALSE(loader_.thumbs.contains(sent.back()));
  held_.release();
  std::vector<fs::path> answered;
  for (auto answer = next_answer(loader_.thumb_rx); answer.path != marker; answer = next_answer(loader_.thumb_rx))
    answered.push_back(answer.path);
  ASSERT_GE(answered.size(), 1u);
  EXPECT_LE(answered.size(), limit);
  EXPECT_TRUE(std::equal(answered.begin(), answered.end(), sent.begin()));  // those already taken, in order
  EXPECT_EQ(held_.thumbnails_started(), answered.size() + 1);
}

// A file replaced while its thumbnail is made keeps no record of what it held before.
TEST(ThumbnailLoader, FileChangedDuringItsDecodeIsNotStored) {
  TempDir dir;
  const fs::path photo = dir.path() / "photo.jpg";
  fs::copy_file(fixture("gradient.jpg"), photo);
  LoaderDecoders decoders;
  decoders.thumbnail = [&](const fs::path& path, uint32_t w, uint32_t h) {
    auto thumbnail = load_thumbnail(path, w, h);
    fs::copy_file(fixture("red.png"), path, fs::copy_options::overwrite_existing);  // another picture now
    return thumbnail;
  };
  ImageLoader loader(std::make_shared<ShellContext>(), decoders);
  loader.db->replace(ThumbCache::open(dir.path()));
  loader.request_thumbnail(photo);
  loader.send_thumbnail_requests();
  (void)next_answer(loader.thumb_rx);
  std::lock_guard lock(loader.db->mutex);
  EXPECT_FALSE(loader.db->cache->get(photo)) << "the red picture would show the gradient's thumbnail";
}

// Textures are kept in the order asked while they fit the budget; pending ones count at the
// largest size; whatever is not asked for in a frame goes.
TEST(ThumbnailBudget, KeepsWhatWasAskedInOrderWithinTheBudget) {
  constexpr uint64_t kSmall = 100 * 100 * 4, kLargest = uint64_t(kThumbMaxWidth) * kThumbMaxHeight * 4;
  const struct {
    const char* what;
    std::vector<int> ready;  // per entry 0 to 5: the side of its square texture, 0 for pending
    std::vector<int> asked;  // entries asked for, in order
    uint64_t budget;
    std::vector<int> kept;
  } cases[] = {
      {"all fit", {100, 100, 100}, {0, 1, 2}, 3 * kSmall, {0, 1, 2}},
      {"cut in the order asked", {100, 100, 100}, {2, 0, 1}, 2 * kSmall, {0, 2}},
      {"not asked goes", {100, 100, 100, 100}, {1, 3}, kThumbBudget, {1, 3}},
      {"pending counts at the largest", {0, 100, 0}, {0, 1, 2}, kLargest + kSmall, {0, 1}},
      {"twice asked counts once", {100, 100}, {0, 0, 1}, 2 * kSmall, {0, 1}},
      {"nothing asked keeps all", {100, 0}, {}, 0, {0, 1}},
  };
  HeadlessShell shell;
  UiContext ui = shell.ui();
  for (const auto& c : cases) {
    ImageLoader loader(shell.context());
    loader.thumb_budget = c.budget;
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < c.ready.size(); ++i) {
      paths.push_back(fmt::format("/no/such/{}.jpg", i));
      const auto side = uint32_t(c.ready[i]);
      if (side == 0)
        loader.thumbs.emplace(paths.back(), ThumbPending{});
      else
        loader.thumbs.emplace(paths.back(), ui.load_texture("t", side, side, std::vector<uint8_t>(side * side * 4)));
    }
    for (int i : c.asked) loader.request_thumbnail(paths[std::size_t(i)]);
    loader.send_thumbnail_requests(true);
    std::vector<int> kept;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (loader.thumbs.contains(paths[i])) kept.push_back(int(i));
    }
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

// ---- files the App changes ----

// A save or a delete changes the file under the loaders: what they read before is of content
// that is no more. A decode under way stops; an answer already sent is stale; the file is
// neither cached nor in flight, and the next request is answered afresh.
TEST_F(LoaderTest, AnswersReadBeforeTheAppChangedTheFileAreStale) {
  const auto photo = copy_fixture("gradient.jpg", "photo.jpg");
  const auto other = copy_fixture("green.jpg", "other.jpg");
  ASSERT_TRUE(cache_image(photo));
  loader_.request_active(photo);
  const auto sent = next_answer(loader_.result_rx);
  held_.hold(other);
  loader_.request_prefetch({other});
  ASSERT_TRUE(held_.wait_for_decoder());
  loader_.request_active(photo);
  // The photo's answer sent, the other's decode under way: both files change.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(loader_.active->mutex);
    return !loader_.active->request && !loader_.active->decoding;
  }));
  EXPECT_FALSE(loader_.stale(sent));
  loader_.file_changed(photo);
  loader_.file_changed(other);
  EXPECT_TRUE(loader_.stale(next_answer(loader_.result_rx)));
  EXPECT_TRUE(eventually([&] { return held_.held_stopped(); }));
  EXPECT_FALSE(loader_.get_cached(photo));
  EXPECT_TRUE(loader_.in_flight.empty());

  held_.release();
  for (const fs::path& path : {photo, other}) {
    loader_.request_active(path);
    const auto fresh = next_answer(loader_.result_rx);
    EXPECT_EQ(fresh.path, path);
    EXPECT_FALSE(loader_.stale(fresh));
    EXPECT_TRUE(fresh.result.has_value());
  }
  EXPECT_FALSE(loader_.result_rx.try_recv());  // the stopped decode never answered
}

// ---- lifetime ----

// The active loader holds its slot for as long as it runs.
TEST(ImageLoaderLifetime, TheActiveLoaderEndsWithItsLoader) {
  TempDir dir;
  fs::copy_file(fixture("green.jpg"), dir.path() / "a.jpg");
  for (const bool decoding : {false, true}) {
    SCOPED_TRACE(decoding ? "in a decode" : "idle");
    HeldDecodes decodes;
    decodes.hold(dir.path() / "a.jpg");
    std::weak_ptr<ActiveSlot> slot;
    {
      ImageLoader loader(std::make_shared<ShellContext>(), decodes.decoders());
      slot = loader.active;
      if (decoding) {
        loader.request_active(dir.path() / "a.jpg");
        ASSERT_TRUE(decodes.wait_for_decoder());
      }
    }
    EXPECT_TRUE(eventually([&] { return slot.expired(); }));
    EXPECT_EQ(decodes.held_stopped(), decoding);
    decodes.release();
  }
}

TEST(ImageLoaderLifetime, QueuedWorkIsDoneAfterTheLoaderIsGone) {
  TempDir dir;
  auto ctx = std::make_shared<ShellContext>();
  fs::copy_file(fixture("green.jpg"), dir.path() / "a.jpg");
  {
    ImageLoader loader(ctx);
    loader.request_thumbnail(dir.path() / "a.jpg");
    loader.send_thumbnail_requests();
    loader.request_prefetch({dir.path() / "a.jpg"});
  }
  // Both answers are dropped at the gone receivers; each loader still asks for its frame.
  EXPECT_TRUE(eventually([&] { return ctx->repaint_requests() == 2; }));
}

}  // namespace
}  // namespace kavlo
