#include "platform/media_engine.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/codec/limits.h"
#include "platform/dynamic_library.h"

namespace kavlo::media {
namespace {

// A frame transfer waits until the first frame is decoded or the engine has ended the stream
// without one, however busy the machine: this only bounds an engine that never answers.
constexpr auto kFirstFrameWait = std::chrono::seconds(15);

// The properties the engine reports with its events, told apart by these numbers.
constexpr uint64_t kEofReply = 1;
constexpr uint64_t kPauseReply = 2;
constexpr uint64_t kTimeReply = 3;
constexpr uint64_t kDurationReply = 4;

// libmpv brings some two hundred libraries with it, whose loading would hold up every start of
// the viewer by a sixth of a second: it is loaded when the first engine is made.
struct Mpv {
  decltype(&::mpv_create) create;
  decltype(&::mpv_set_option_string) set_option_string;
  decltype(&::mpv_initialize) initialize;
  decltype(&::mpv_error_string) error_string;
  decltype(&::mpv_get_property) get_property;
  decltype(&::mpv_get_property_string) get_property_string;
  decltype(&::mpv_set_property_string) set_property_string;
  decltype(&::mpv_free) free;
  decltype(&::mpv_hook_add) hook_add;
  decltype(&::mpv_hook_continue) hook_continue;
  decltype(&::mpv_wait_event) wait_event;
  decltype(&::mpv_command) command;
  decltype(&::mpv_command_async) command_async;
  decltype(&::mpv_set_property_async) set_property_async;
  decltype(&::mpv_observe_property) observe_property;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
  decltype(&::mpv_terminate_destroy) terminate_destroy;
  decltype(&::mpv_render_context_create) render_context_create;
  decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;
  decltype(&::mpv_render_context_update) render_context_update;
  decltype(&::mpv_render_context_render) render_context_render;
  decltype(&::mpv_render_context_free) render_context_free;
};

[[nodiscard]] std::expected<Mpv, std::string> open_mpv() {
  return load_functions<Mpv>("libmpv.so.2", "could not load the media engine", [](DynamicLibrary& l, Mpv& m) {
    return l.bind("mpv_create", m.create) && l.bind("mpv_set_option_string", m.set_option_string) &&
           l.bind("mpv_initialize", m.initialize) && l.bind("mpv_error_string", m.error_string) &&
           l.bind("mpv_get_property", m.get_property) && l.bind("mpv_get_property_string", m.get_property_string) &&
           l.bind("mpv_set_property_string", m.set_property_string) && l.bind("mpv_free", m.free) &&
           l.bind("mpv_hook_add", m.hook_add) && l.bind("mpv_hook_continue", m.hook_continue) &&
           l.bind("mpv_wait_event", m.wait_event) && l.bind("mpv_command", m.command) &&
           l.bind("mpv_command_async", m.command_async) && l.bind("mpv_set_property_async", m.set_property_async) &&
           l.bind("mpv_observe_property", m.observe_property) &&
           l.bind("mpv_set_wakeup_callback", m.set_wakeup_callback) &&
           l.bind("mpv_terminate_destroy", m.terminate_destroy) &&
           l.bind("mpv_render_context_create", m.render_context_create) &&
           l.bind("mpv_render_context_set_update_callback", m.render_context_set_update_callback) &&
           l.bind("mpv_render_context_update", m.render_context_update) &&
           l.bind("mpv_render_context_render", m.render_context_render) &&
           l.bind("mpv_render_context_free", m.render_context_free);
  });
}

const std::expected<Mpv, std::string>& mpv() {
  static const std::expected<Mpv, std::string> loaded = open_mpv();
  return loaded;
}

// Only called once an engine exists, so the library is there.
const Mpv& api() { return *mpv(); }

std::string mpv_text(int code) { return api().error_string(code); }

// The hook that runs once the container is read and before any decoder is made.
constexpr uint64_t kPreloadedHook = 1;

// The filter that turns frames stored `degrees` anticlockwise of upright, or none; other angles
// are shown as stored.
const char* upright_filter(int64_t degrees) {
  switch (degrees) {
    case 90:
      return "lavfi=[transpose=clock]";
    case 180:
      return "lavfi=[hflip,vflip]";
    case 270:
      return "lavfi=[transpose=cclock]";
    default:
      return "";
  }
}

}  // namespace

std::expected<BgraBitmap, std::string> BgraBitmap::create(uint32_t width, uint32_t height) {
  if (auto error = codec::check_image_size(width, height, 4)) return std::unexpected(*error);
  BgraBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.stride = (size_t(width) * 4 + 63) / 64 * 64;
  bitmap.data.resize(bitmap.stride * height);
  return bitmap;
}

struct MediaEngine::State {
  mpv_handle* mpv = nullptr;
  mpv_render_context* render = nullptr;
  EventNotify notify;
  GlLookup gl = nullptr;  // set: frames are drawn with OpenGL on the thread that made the engine
  GLuint fbo = 0;         // wraps the texture drawn into
  GlTarget drawn_target;  // the last target drawn into, whose attachment the framebuffer holds

  std::mutex mutex;
  std::condition_variable changed;
  bool events_pending = false;
  bool render_update_pending = false;
  bool frame_ready = false;
  bool no_frame = false;  // the stream ended or failed before any frame was decoded
  bool stopping = false;
  Size size;
  bool metadata_reported = false;
  bool can_play_waiting = false;  // the first frame came before the container's size was reported
  std::mutex report_order;        // LoadedMetadata is always reported before CanPlay
  bool video_track = false;       // the container declares a picture (event thread only)
  Size track_size;                // the chosen track's, as shown (event thread only)
  // What the engine last reported, read by the player without a round trip to the engine.
  double time_pos = 0;
  double duration = 0;
  bool paused = true;
  bool seeking = false;  // a seek is under way: time_pos holds its target
  int64_t frame_serial = 0;
  std::optional<std::string> failure;
  std::function<void()> new_frame;

  std::mutex render_mutex;  // the render context is not safe for concurrent calls
  std::thread event_thread;
  std::thread render_thread;

  void report(EngineEvent event) {
    if (notify) notify(event, 0, 0);
  }

  void report_metadata(Size video_size) {
    std::lock_guard order(report_order);
    bool can_play;
    {
      std::lock_guard lock(mutex);
      if (metadata_reported) return;
      metadata_reported = true;
      size = video_size;
      can_play = can_play_waiting;
    }
    report(EngineEvent::LoadedMetadata);
    if (can_play) report(EngineEvent::CanPlay);
  }

  // On a busy machine the render thread can see the first frame before the event thread has
  // read the container: CanPlay then waits for LoadedMetadata, so the size is known at CanPlay.
  void report_first_frame() {
    std::lock_guard order(report_order);
    {
      std::lock_guard lock(mutex);
      if (!metadata_reported) {
        can_play_waiting = true;
        return;
      }
    }
    report(EngineEvent::CanPlay);
  }

  int64_t int_property(const std::string& name) {
    int64_t value = 0;
    return api().get_property(mpv, name.c_str(), MPV_FORMAT_INT64, &value) < 0 ? 0 : value;
  }

  std::string string_property(const std::string& name) {
    char* value = api().get_property_string(mpv, name.c_str());
    if (!value) return {};
    std::string text(value);
    api().free(value);
    return text;
  }

  // The engine's software renderer aborts on a frame that asks to be shown turned, so there the
  // engine does not turn frames itself: a filter turns the frames of the first video track (the
  // one the engine picks) as the container asks, before the first one is decoded. Choosing the
  // track here as well made the engine lose the track's size now and then when several ran at
  // once. The OpenGL renderer turns frames itself, as it draws them.
  void turn_upright() {
    const int64_t tracks = int_property("track-list/count");
    for (int64_t i = 0; i < tracks; ++i) {
      if (string_property(fmt::format("track-list/{}/type", i)) != "video") continue;
      video_track = true;
      const int64_t rotation = int_property(fmt::format("track-list/{}/demux-rotation", i));
      track_size = checked_size(int_property(fmt::format("track-list/{}/demux-w", i)),
                                int_property(fmt::format("track-list/{}/demux-h", i)));
      if (rotation % 180 == 90) std::swap(track_size.width, track_size.height);
      if (!gl) api().set_property_string(mpv, "vf", upright_filter(rotation));
      return;
    }
  }

  static Size checked_size(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return {};
    return {uint32_t(w), uint32_t(h)};
  }

  // The size the container declares for the video track, turned as it asks to be shown.
  Size container_video_size() {
    Size size =
        checked_size(int_property("current-tracks/video/demux-w"), int_property("current-tracks/video/demux-h"));
    if (int_property("current-tracks/video/demux-rotation") % 180 == 90) std::swap(size.width, size.height);
    return size;
  }

  // The size of the decoded frames as displayed, turned as the renderer turns them.
  Size display_size() {
    Size size = checked_size(int_property("dwidth"), int_property("dheight"));
    if (gl && int_property("video-params/rotate") % 180 == 90) std::swap(size.width, size.height);
    return size;
  }

  // Returns false once the engine has shut down.
  bool handle_events() {
    for (;;) {
      mpv_event* event = api().wait_event(mpv, 0);
      switch (event->event_id) {
        case MPV_EVENT_NONE:
          return true;
        case MPV_EVENT_SHUTDOWN:
          return false;
        case MPV_EVENT_HOOK: {
          auto* hook = static_cast<mpv_event_hook*>(event->data);
          if (event->reply_userdata == kPreloadedHook) turn_upright();
          api().hook_continue(mpv, hook->id);
          break;
        }
        case MPV_EVENT_START_FILE:
          report(EngineEvent::LoadStart);
          break;
        case MPV_EVENT_FILE_LOADED: {
          // The track chosen before loading may not be current yet: its size is known all the same.
          const Size current = container_video_size();
          report_metadata(current.width > 0 ? current : track_size);
          break;
        }
        case MPV_EVENT_VIDEO_RECONFIG:
          if (Size s = display_size(); s.width > 0) {
            std::lock_guard lock(mutex);
            size = s;
          }
          break;
        case MPV_EVENT_END_FILE: {
          auto* end = static_cast<mpv_event_end_file*>(event->data);
          if (end && end->reason == MPV_END_FILE_REASON_ERROR) give_up(mpv_text(end->error));
          break;
        }
        case MPV_EVENT_PLAYBACK_RESTART: {
          std::lock_guard lock(mutex);
          seeking = false;
        }
          report(EngineEvent::CanPlayThrough);
          break;
        case MPV_EVENT_PROPERTY_CHANGE:
          take_property(event);
          break;
        default:
          break;
      }
    }
  }

  static bool flag_value(const mpv_event* event) {
    const auto* property = static_cast<const mpv_event_property*>(event->data);
    return property && property->format == MPV_FORMAT_FLAG && *static_cast<const int*>(property->data);
  }

  static std::optional<double> double_value(const mpv_event* event) {
    const auto* property = static_cast<const mpv_event_property*>(event->data);
    if (!property || property->format != MPV_FORMAT_DOUBLE) return std::nullopt;
    return *static_cast<const double*>(property->data);
  }

  void take_property(const mpv_event* event) {
    switch (event->reply_userdata) {
      case kEofReply:
        take_end(flag_value(event));
        break;
      case kPauseReply: {
        std::lock_guard lock(mutex);
        paused = flag_value(event);
        break;
      }
      case kTimeReply:
        if (auto t = double_value(event)) {
          std::lock_guard lock(mutex);
          if (!seeking) time_pos = *t;
        }
        break;
      case kDurationReply:
        if (auto d = double_value(event)) {
          std::lock_guard lock(mutex);
          duration = *d;
        }
        break;
      default:
        break;
    }
  }

  // A picture stream that ends before its first frame has none to show; sound alone just ends.
  void take_end(bool reached) {
    if (!reached) return;
    if (video_track && !has_frame()) {
      give_up("no video frame was decoded");
      return;
    }
    report(EngineEvent::Ended);
  }

  // No frame will come: the wait for one ends at once.
  void give_up(std::string why) {
    report_metadata({});
    {
      std::lock_guard lock(mutex);
      no_frame = true;
      if (!failure) failure = std::move(why);
    }
    changed.notify_all();
    report(EngineEvent::Error);
  }

  // Whether a frame has been decoded, taking a frame update the render thread has not seen yet.
  // With OpenGL the frames are taken when they are drawn: a video output set up for the stream
  // tells that one was decoded before that.
  bool has_frame() {
    if (gl) {
      {
        std::lock_guard lock(mutex);
        if (frame_ready) return true;
      }
      return int_property("vo-configured") != 0;
    }
    handle_render_update();
    std::lock_guard lock(mutex);
    return frame_ready;
  }

  // Counts a new frame; whether it is the first.
  bool take_new_frame() {
    bool first;
    {
      std::lock_guard lock(mutex);
      first = !frame_ready;
      frame_ready = true;
      ++frame_serial;
    }
    changed.notify_all();
    return first;
  }

  // Taken and acknowledged under one lock, so that has_frame never misses a frame in between.
  void handle_render_update() {
    bool first;
    {
      std::lock_guard render_lock(render_mutex);
      if (!(api().render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) return;
      // The engine holds its pipeline until each new frame has been rendered once.
      acknowledge_frame();
      first = take_new_frame();
    }
    if (first) report_first_frame();
    if (new_frame) new_frame();
  }

  // Draws the current frame into the target's texture through a framebuffer of ours. Called with
  // render_mutex held, on the GL context's thread.
  std::expected<void, std::string> draw_into(const GlTarget& target) {
    if (fbo == 0) glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (target != drawn_target) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
      drawn_target = {};
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return std::unexpected(std::string("the frame's texture cannot be drawn into"));
    }
    mpv_opengl_fbo into{int(fbo), int(target.width), int(target.height), GL_RGBA8};
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &into},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int rc = api().render_context_render(render, params);
    // The window draws into its own framebuffer next.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (rc < 0) return std::unexpected(mpv_text(rc));
    drawn_target = target;
    return {};
  }

  // Called with render_mutex held. Nothing is drawn: the frame is only marked as shown, and a
  // transfer later draws it at the size it wants.
  void acknowledge_frame() {
    alignas(64) static thread_local uint8_t pixels[64 * 4];
    int size[2] = {16, 4};
    size_t stride = 64;
    int block = 0;
    int skip = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, pixels},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    api().render_context_render(render, params);
  }

  // Events and frame updates are served on two threads: reading a property waits for the core,
  // which may itself wait until a new frame has been rendered.
  void run_events() {
    serve(events_pending, [this] { return handle_events(); });
  }

  void run_renders() {
    serve(render_update_pending, [this] {
      handle_render_update();
      return true;
    });
  }

  // Calls `handle` each time `pending` is raised, until the engine stops or `handle` answers false.
  template <class Handle>
  void serve(bool& pending, Handle handle) {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return pending || stopping; });
        if (stopping) return;
        pending = false;
      }
      if (!handle()) return;
    }
  }

  void wake(bool render_update) {
    // With OpenGL only the thread that owns the context may take the frame: it is asked to.
    if (render_update && gl) {
      if (new_frame) new_frame();
      return;
    }
    {
      std::lock_guard lock(mutex);
      (render_update ? render_update_pending : events_pending) = true;
    }
    changed.notify_all();
  }

  ~State() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (event_thread.joinable()) event_thread.join();
    if (render_thread.joinable()) render_thread.join();
    if (render) {
      api().render_context_set_update_callback(render, nullptr, nullptr);
      api().render_context_free(render);
    }
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    if (mpv) api().terminate_destroy(mpv);
  }
};

MediaEngine::MediaEngine(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaEngine::~MediaEngine() = default;

std::expected<std::unique_ptr<MediaEngine>, std::string> MediaEngine::create(EngineOptions options,
                                                                             EventNotify notify) {
  if (!mpv()) return std::unexpected(mpv().error());
  auto state = std::make_unique<State>();
  state->notify = std::move(notify);
  state->new_frame = std::move(options.new_frame);
  state->gl = options.gl;
  state->mpv = api().create();
  if (!state->mpv) return std::unexpected(std::string("could not create the media engine"));

  // Local files only: no network helpers, no following of references inside containers.
  const std::pair<const char*, const char*> settings[] = {
      {"vo", "libmpv"},
      {"hwdec", "no"},
      {"terminal", "no"},
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"osd-level", "0"},
      {"sid", "no"},
      {"keep-open", "yes"},
      {"pause", "yes"},
      {"keepaspect", "no"},
      // A frame is handed over when it is due, not ahead of its time.
      {"video-timing-offset", "0"},
      {"access-references", "no"},
      {"load-unsafe-playlists", "no"},
      {"osc", "no"},
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"input-default-bindings", "no"},
      {"sub-auto", "no"},
      {"audio-file-auto", "no"},
      {"cover-art-auto", "no"},
  };
  for (auto [name, value] : settings) api().set_option_string(state->mpv, name, value);
  if (options.gl) {
    // Decoding stays on the CPU: the renderer need not look for ways to take frames from a GPU.
    api().set_option_string(state->mpv, "gpu-hwdec-interop", "no");
  } else {
    api().set_option_string(state->mpv, "video-rotate", "no");
  }
  if (options.force_mute) {
    api().set_option_string(state->mpv, "ao", "null");
    api().set_option_string(state->mpv, "aid", "no");
    api().set_option_string(state->mpv, "mute", "yes");
  }
  if (options.audio == AudioOutput::Null) api().set_option_string(state->mpv, "ao", "null");
  if (options.single_frame) {
    api().set_option_string(state->mpv, "vd-lavc-threads", "1");
    api().set_option_string(state->mpv, "cache", "no");
    api().set_option_string(state->mpv, "demuxer-thread", "no");
  }
  if (int rc = api().initialize(state->mpv); rc < 0) return std::unexpected(mpv_text(rc));
  api().hook_add(state->mpv, kPreloadedHook, "on_preloaded", 0);
  // A stream whose data never decodes plays through to its end without a frame.
  api().observe_property(state->mpv, kEofReply, "eof-reached", MPV_FORMAT_FLAG);
  api().observe_property(state->mpv, kPauseReply, "pause", MPV_FORMAT_FLAG);
  api().observe_property(state->mpv, kTimeReply, "time-pos", MPV_FORMAT_DOUBLE);
  api().observe_property(state->mpv, kDurationReply, "duration", MPV_FORMAT_DOUBLE);

  State* raw = state.get();
  mpv_opengl_init_params gl_init{[](void* s, const char* name) { return static_cast<State*>(s)->gl(name); }, raw};
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(options.gl ? MPV_RENDER_API_TYPE_OPENGL : MPV_RENDER_API_TYPE_SW)},
      {options.gl ? MPV_RENDER_PARAM_OPENGL_INIT_PARAMS : MPV_RENDER_PARAM_INVALID, &gl_init},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (int rc = api().render_context_create(&state->render, state->mpv, params); rc < 0)
    return std::unexpected(mpv_text(rc));

  api().set_wakeup_callback(
      state->mpv, [](void* s) { static_cast<State*>(s)->wake(false); }, raw);
  api().render_context_set_update_callback(
      state->render, [](void* s) { static_cast<State*>(s)->wake(true); }, raw);
  state->event_thread = std::thread([raw] { raw->run_events(); });
  if (!options.gl) state->render_thread = std::thread([raw] { raw->run_renders(); });
  return std::unique_ptr<MediaEngine>(new MediaEngine(std::move(state)));
}

std::expected<void, std::string> MediaEngine::set_source(const std::string& utf8_path) {
  if (!state_) return std::unexpected(std::string("the engine has shut down"));
  const char* command[] = {"loadfile", utf8_path.c_str(), nullptr};
  if (int rc = api().command(state_->mpv, command); rc < 0) return std::unexpected(mpv_text(rc));
  return {};
}

MediaEngine::Size MediaEngine::native_video_size() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return state_->size;
}

std::expected<void, std::string> MediaEngine::transfer_video_frame(BgraBitmap& target) {
  if (!state_) return std::unexpected(std::string("the engine has shut down"));
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, kFirstFrameWait, [&] { return state_->frame_ready || state_->no_frame; });
    if (!state_->frame_ready) return std::unexpected(std::string("no video frame was decoded"));
  }
  return render_frame(target);
}

std::expected<bool, std::string> MediaEngine::draw_frame(const GlTarget& target) {
  if (!state_) return std::unexpected(std::string("the engine has shut down"));
  State& s = *state_;
  if (!s.gl) return std::unexpected(std::string("the engine renders into bitmaps"));
  bool first = false;
  {
    std::lock_guard render_lock(s.render_mutex);
    const bool fresh = api().render_context_update(s.render) & MPV_RENDER_UPDATE_FRAME;
    if (fresh) {
      first = s.take_new_frame();
    } else {
      std::lock_guard lock(s.mutex);
      if (!s.frame_ready || target == s.drawn_target) return false;
    }
    if (auto drawn = s.draw_into(target); !drawn) return std::unexpected(drawn.error());
  }
  if (first) s.report_first_frame();
  return true;
}

std::expected<void, std::string> MediaEngine::render_frame(BgraBitmap& target) {
  if (!state_) return std::unexpected(std::string("the engine has shut down"));
  if (state_->gl) return std::unexpected(std::string("the engine draws with OpenGL"));
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->frame_ready) return std::unexpected(std::string("no video frame was decoded"));
  }
  int size[2] = {int(target.width), int(target.height)};
  size_t stride = target.stride;
  int block = 0;
  // The picture fills the whole target, so "bgra" has no transparent bars: every alpha is 255.
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, size},
      {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgra")},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride},
      {MPV_RENDER_PARAM_SW_POINTER, target.data.data()},
      {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  int rc;
  {
    std::lock_guard lock(state_->render_mutex);
    rc = api().render_context_render(state_->render, params);
  }
  if (rc < 0) return std::unexpected(mpv_text(rc));
  return {};
}

namespace {

void queue_command(mpv_handle* mpv, std::initializer_list<const char*> words) {
  std::vector<const char*> command(words);
  command.push_back(nullptr);
  api().command_async(mpv, 0, command.data());
}

void queue_flag(mpv_handle* mpv, const char* name, bool on) {
  int flag = on ? 1 : 0;
  api().set_property_async(mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

}  // namespace

void MediaEngine::play() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->paused = false;
  }
  queue_flag(state_->mpv, "pause", false);
}

void MediaEngine::pause() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->paused = true;
  }
  queue_flag(state_->mpv, "pause", true);
}

void MediaEngine::set_current_time(double seconds) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->time_pos = seconds;
    state_->seeking = true;
  }
  const std::string target = fmt::format("{:.6f}", seconds);
  queue_command(state_->mpv, {"seek", target.c_str(), "absolute+exact"});
}

void MediaEngine::set_volume(double volume) {
  if (!state_) return;
  double percent = volume * 100.0;
  api().set_property_async(state_->mpv, 0, "volume", MPV_FORMAT_DOUBLE, &percent);
}

void MediaEngine::set_muted(bool muted) {
  if (state_) queue_flag(state_->mpv, "mute", muted);
}

bool MediaEngine::frame_step() {
  if (!state_) return false;
  const char* command[] = {"frame-step", nullptr};
  return api().command_async(state_->mpv, 0, command) >= 0;
}

double MediaEngine::current_time() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->time_pos;
}

double MediaEngine::duration() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->duration;
}

bool MediaEngine::is_paused() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->paused;
}

StreamTick MediaEngine::video_stream_tick() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  if (!state_->frame_ready) return {StreamTick::Kind::NoFrame, 0};
  return {StreamTick::Kind::Frame, state_->frame_serial};
}

int64_t MediaEngine::dropped_frames() const {
  if (!state_) return 0;
  return state_->int_property("frame-drop-count") + state_->int_property("decoder-frame-drop-count");
}

std::optional<std::string> MediaEngine::failure() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

void MediaEngine::shutdown() { state_.reset(); }

}  // namespace kavlo::media
