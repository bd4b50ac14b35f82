// The window: SDL for the window, input, drops, icon and wake-ups; OpenGL 3 for drawing.
#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui_impl_opengl3.h>

#include <fmt/core.h>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/shell.h"
#include "platform/shell/adopt_window.h"
#include "platform/shell/early_window.h"
#include "platform/shell/font_texture.h"
#include "platform/shell/font_updates.h"
#include "platform/shell/frame.h"
#include "platform/shell/glx_context.h"
#include "platform/shell/hand_cursors.h"
#include "platform/shell/scoped_env.h"
#include "platform/shell/sdl_events.h"
#include "platform/shell/session_end.h"
#include "platform/shell/textures.h"
#include "platform/shell/toolkit_memory.h"
#include "platform/shell/wake_up.h"

namespace kavlo {

namespace {

using Clock = std::chrono::steady_clock;
// How soon the next frame comes while wheel movement is being spread.
constexpr std::chrono::milliseconds kSmoothingFrame{16};

struct Borders {
  int top = 0, left = 0, bottom = 0, right = 0;
};

Borders borders_of(SDL_Window* window) {
  Borders b;
  if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) return {};
  return b;
}

ViewportInfo viewport_of(SDL_Window* window) {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  const Borders b = borders_of(window);
  const Uint32 flags = SDL_GetWindowFlags(window);
  ViewportInfo info;
  info.inner_rect = Rect{{float(x), float(y)}, {float(x + w), float(y + h)}};
  info.outer_rect = Rect{{float(x - b.left), float(y - b.top)}, {float(x + w + b.right), float(y + h + b.bottom)}};
  info.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  info.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;  // also part of the desktop flag
  info.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  return info;
}

int rounded(float v) { return int(std::lround(v)); }

// SDL's input-method setup reads the whole system Compose table, a good part of its start-up.
// The window takes no composed text (text only feeds the star key), so SDL sees an empty table;
// dialogs and programs started later see the user's own setting again.
[[nodiscard]] bool init_sdl() {
  shell::ScopedEnv no_compose("XCOMPOSEFILE", "/dev/null");
  return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

// Carries out one viewport command; a Close is answered by the caller.
void apply(SDL_Window* window, const ViewportCommand& command) {
  if (auto* c = std::get_if<viewport::Fullscreen>(&command)) {
    SDL_SetWindowFullscreen(window, c->on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  } else if (auto* c = std::get_if<viewport::Maximized>(&command)) {
    if (c->on)
      SDL_MaximizeWindow(window);
    else
      SDL_RestoreWindow(window);
  } else if (auto* c = std::get_if<viewport::InnerSize>(&command)) {
    SDL_SetWindowSize(window, std::max(1, rounded(c->size.x)), std::max(1, rounded(c->size.y)));
  } else if (auto* c = std::get_if<viewport::OuterPosition>(&command)) {
    // SDL places the content area; the frame lies outside it.
    const Borders b = borders_of(window);
    SDL_SetWindowPosition(window, rounded(c->pos.x) + b.left, rounded(c->pos.y) + b.top);
  }
}

void set_icon(SDL_Window* window, const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != size_t(icon.width) * icon.height * 4) return;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon.pixels.data()), int(icon.width), int(icon.height),
                                         32, int(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// Window events after which what the window shows has to be drawn again.
bool loses_contents(Uint8 window_event) {
  switch (window_event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

class Cursors {
 public:
  ~Cursors() {
    for (SDL_Cursor* c : cursors_)
      if (c) SDL_FreeCursor(c);
  }
  void show(ImGuiMouseCursor wanted) {
    if (wanted == shown_) return;
    shown_ = wanted;
    if (wanted == ImGuiMouseCursor_None) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    const int i = std::clamp(int(wanted), 0, kCursorCount - 1);
    if (!cursors_[i]) cursors_[i] = create(wanted);
    if (cursors_[i]) SDL_SetCursor(cursors_[i]);
    SDL_ShowCursor(SDL_ENABLE);
  }

 private:
  static SDL_Cursor* create(ImGuiMouseCursor c) {
    if (c == kCursorOpenHand || c == kCursorGrabbingHand) return shell::create_hand_cursor(c == kCursorGrabbingHand);
    return SDL_CreateSystemCursor(system_cursor(c));
  }
  static SDL_SystemCursor system_cursor(ImGuiMouseCursor c) {
    switch (c) {
      case ImGuiMouseCursor_TextInput:
        return SDL_SYSTEM_CURSOR_IBEAM;
      case ImGuiMouseCursor_ResizeAll:
        return SDL_SYSTEM_CURSOR_SIZEALL;
      case ImGuiMouseCursor_ResizeNS:
        return SDL_SYSTEM_CURSOR_SIZENS;
      case ImGuiMouseCursor_ResizeEW:
        return SDL_SYSTEM_CURSOR_SIZEWE;
      case ImGuiMouseCursor_ResizeNESW:
        return SDL_SYSTEM_CURSOR_SIZENESW;
      case ImGuiMouseCursor_ResizeNWSE:
        return SDL_SYSTEM_CURSOR_SIZENWSE;
      case ImGuiMouseCursor_Hand:
        return SDL_SYSTEM_CURSOR_HAND;
      case ImGuiMouseCursor_NotAllowed:
        return SDL_SYSTEM_CURSOR_NO;
      default:
        return SDL_SYSTEM_CURSOR_ARROW;
    }
  }
  SDL_Cursor* cursors_[kCursorCount] = {};
  ImGuiMouseCursor shown_ = ImGuiMouseCursor_Arrow;
};

// The desktop's dialogs over the SDL window.
class WindowDialogs : public DialogHost {
 public:
  explicit WindowDialogs(SDL_Window* window) : window_(window) {}
  void run_modal(const std::function<void(const DialogParent&)>& dialog) override {
    DialogParent parent;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) parent.x11 = info.info.x11.window;
    // Before the dialog goes: what comes once it is gone is meant for the window.
    bool dropped = false;
    parent.answered = [&] {
      shell::drop_user_input();
      dropped = true;
    };
    dialog(parent);
    if (!dropped) shell::drop_user_input();
  }

 private:
  SDL_Window* window_;
};

// Everything that lives as long as the window, released in reverse order.
class Window {
 public:
  ~Window() {
    if (toolkit_) {
      if (renderer_) ImGui_ImplOpenGL3_Shutdown();
      shell::destroy_toolkit_context(toolkit_);
    }
    if (gl_) SDL_GL_DeleteContext(gl_);
    glx_.reset();
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_) SDL_Quit();
    // SDL leaves a window it adopted to its maker. Only once SDL's connections are closed: what
    // they sent to the window (SDL wakes its event wait with a message to it) may not have reached
    // the server yet, and would meet a window gone, an error that ends the process.
    early_.reset();
  }

  [[nodiscard]] std::expected<void, std::string> open(std::string_view app_name, WindowOptions& options) {
    SDL_SetHint(SDL_HINT_APP_NAME, std::string(app_name).c_str());
    // Only a real display: without one SDL would fall back to an invisible off-screen window.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (!init_sdl()) return std::unexpected(fmt::format("Failed to initialise the window system: {}", SDL_GetError()));
    sdl_ = true;
    // Video may have been started before (monitor queries) and fallen back to a window nobody sees.
    if (const char* driver = SDL_GetCurrentVideoDriver();
        !std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy"))
      return std::unexpected("Failed to initialise the window system: no display");
    wake_event_ = SDL_RegisterEvents(1);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    early_ = std::move(options.early_window);
    if (early_) adopt_early_window(options);
    if (!glx_) {
      if (auto made = create_window(options); !made) return made;
      gl_ = SDL_GL_CreateContext(window_);
      if (!gl_) return std::unexpected(fmt::format("Failed to create the OpenGL context: {}", SDL_GetError()));
      SDL_GL_MakeCurrent(window_, gl_);
      SDL_GL_SetSwapInterval(1);  // may fail (no vsync under Xvfb); the loop sleeps anyway
    }

    toolkit_ = shell::create_toolkit_context();
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
      return std::unexpected("Failed to initialise the OpenGL renderer");
    renderer_ = true;
    if (options.icon) set_icon(window_, *options.icon);
    SDL_EventState(SDL_DROPFILE, options.drag_and_drop ? SDL_ENABLE : SDL_DISABLE);
    // The adopted window is mapped already, or soon by the window manager: SDL learns of that
    // from its own events, while showing it again would wait for a map that may have been.
    if (!early_) SDL_ShowWindow(window_);
    SDL_StartTextInput();
    return {};
  }

  SDL_Window* sdl_window() const { return window_; }
  // Finds the functions of the window's GL context.
  GlLookup gl_lookup() const { return glx_ ? &shell::GlxContext::function : &SDL_GL_GetProcAddress; }

 private:
  // The early window was made without OpenGL (SDL would load the driver first) and gets a context
  // of its own. Where SDL refuses it or its visual has no GL it goes, and the usual window is made.
  void adopt_early_window(const WindowOptions& options) {
    window_ = shell::adopt_window(*early_, options);
    if (window_) {
      preload_gl_driver();  // the main thread has little to do before it needs the driver
      if (auto context = shell::GlxContext::create(window_)) {
        glx_ = std::move(*context);
        return;
      }
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    }
    early_.reset();
  }

  [[nodiscard]] std::expected<void, std::string> create_window(const WindowOptions& options) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (options.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    ImVec2 size = options.inner_size.value_or(ImVec2(1024, 768));
    // At creation the window manager places the frame at the position asked for.
    int x = options.outer_position ? rounded(options.outer_position->x) : int(SDL_WINDOWPOS_UNDEFINED);
    int y = options.outer_position ? rounded(options.outer_position->y) : int(SDL_WINDOWPOS_UNDEFINED);
    // A full-screen window is made as large as the screen: without a window manager nobody
    // resizes it, while SDL would report (and the layout would use) the screen's size.
    if (SDL_Rect screen; options.fullscreen && SDL_GetDisplayBounds(0, &screen) == 0) {
      x = screen.x;
      y = screen.y;
      size = ImVec2(float(screen.w), float(screen.h));
    }
    window_ = SDL_CreateWindow(options.title.c_str(), x, y, std::max(1, rounded(size.x)), std::max(1, rounded(size.y)),
                               flags);
    if (!window_) return std::unexpected(fmt::format("Failed to create the window: {}", SDL_GetError()));
    if (options.min_inner_size)
      SDL_SetWindowMinimumSize(window_, rounded(options.min_inner_size->x), rounded(options.min_inner_size->y));
    return {};
  }

 public:
  // The atlas was rebuilt: its pixels go into the font texture in place of the old ones.
  void renew_font_texture(ImTextureID texture) {
    shell::upload_font_atlas(*ImGui::GetIO().Fonts, texture);
    release_font_pixels();
  }
  // Once the renderer holds the atlas's pixels the atlas's own copies are not needed: a rebuild
  // makes new ones. They were allocated uncounted, by the threads that built the atlas.
  static void release_font_pixels() {
    const shell::UncountedAllocations uncounted;
    ImGui::GetIO().Fonts->ClearTexData();
  }
  Uint32 wake_event() const { return wake_event_; }

  // Draws the frame and shows it. True when it is drawn at a size other than the last frame's:
  // the driver may learn the window's size only as the context is made current and after a swap
  // (Mesa's software one does), so the buffers it went into may be of the size before, leaving the
  // picture shifted and cut off until a frame is drawn again.
  [[nodiscard]] bool render() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The early picture stays until this frame replaces it; nothing of it comes after.
    if (early_) early_->stop_painting();
    if (glx_)
      glx_->swap();
    else
      SDL_GL_SwapWindow(window_);
    return std::exchange(drawn_size_, {w, h}) != std::pair{w, h};
  }

  ImVec2 size_in_points() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {float(w), float(h)};
  }
  ImVec2 framebuffer_scale() const {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    return {w > 0 ? float(dw) / float(w) : 1.0f, h > 0 ? float(dh) / float(h) : 1.0f};
  }

 private:
  bool sdl_ = false;
  Uint32 wake_event_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  std::shared_ptr<shell::EarlyWindow> early_;
  std::unique_ptr<shell::GlxContext> glx_;
  ImGuiContext* toolkit_ = nullptr;
  bool renderer_ = false;
  std::pair<int, int> drawn_size_;  // of the last frame drawn; none before the first
};

}  // namespace

std::expected<void, std::string> run_shell(std::string_view app_name, WindowOptions options, const AppCreator& create,
                                           ContextHandle context) {
  Window window;
  if (auto opened = window.open(app_name, options); !opened) return opened;
  SDL_Window* sdl = window.sdl_window();
  WindowDialogs dialogs(sdl);

  const Uint32 wake_event = window.wake_event();
  auto wake = std::make_shared<shell::WakeUp>([wake_event] {
    SDL_Event event{};
    event.type = wake_event;
    SDL_PushEvent(&event);
  });
  context->set_waker([wake](std::chrono::milliseconds delay) { wake->request(delay); });
  auto textures = std::make_shared<shell::GlTextureStore>(window.gl_lookup());
  // Workers may still ask for frames after the window is gone; from then on they are only counted.
  struct Detach {
    ShellContext& context;
    shell::GlTextureStore& textures;
    ~Detach() {
      context.set_waker({});
      textures.close();
    }
  } detach{*context, *textures};
  std::vector<ViewportCommand> commands;
  shell::InputCollector collector;
  Cursors cursors;

  bool close_pending = false;
  {
    UiContext ui(context, textures, commands);
    std::unique_ptr<ShellApp> app = create(ui);
    if (!app) return std::unexpected("Failed to create the application");
    std::optional<shell::SessionEnd> session_end(std::in_place, *app);
    // What the creator asked of the window (its placement) comes before the first frame.
    for (const ViewportCommand& command : commands) {
      if (std::holds_alternative<viewport::Close>(command))
        close_pending = true;
      else
        apply(sdl, command);
    }
    // The first frames let the toolkit size what it measures on first sight.
    shell::FrameSchedule schedule(2);
    bool frame_due = true;
    // A frame that would show what is on screen already is neither drawn nor shown: while a
    // picture loads, the polling frames would only keep the renderer's threads busy.
    shell::ShownFrame shown;
    uint64_t shown_textures = 0;
    bool screen_lost = true;
    bool renderer_made = false;
    auto last_frame = Clock::now();
    for (;;) {
      SDL_Event event;
      auto handle = [&](const SDL_Event& e) {
        if (shell::collect(e, collector)) frame_due = true;
        if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
          close_pending = true;
          frame_due = true;
        }
        if (e.type == SDL_WINDOWEVENT) {
          frame_due = true;
          if (loses_contents(e.window.event)) screen_lost = true;
        }
      };
      if (!frame_due) {
        const int timeout = wake->timeout_ms();
        const bool got = timeout < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeout) != 0;
        if (got) handle(event);
      }
      while (SDL_PollEvent(&event)) handle(event);
      if (wake->take_due()) frame_due = true;
      if (!frame_due) continue;

      const auto now = Clock::now();
      FrameInput input;
      input.dt = std::chrono::duration<float>(now - last_frame).count();
      last_frame = now;
      input.modifiers = shell::modifiers_of(Uint16(SDL_GetModState()));
      input.keypad_multiply_down = SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_KP_MULTIPLY] != 0;
      input.viewport = viewport_of(sdl);
      input.viewport.close_requested = close_pending;

      commands.clear();
      ImGui::GetIO().DisplayFramebufferScale = window.framebuffer_scale();
      // Made in the first frame, as the renderer itself would: compiled any earlier, its shaders
      // would take the cores from the start-up decode.
      if (!std::exchange(renderer_made, true)) shell::create_renderer_objects();
      ImGui_ImplOpenGL3_NewFrame();
      window.release_font_pixels();
      if (const ImTextureID font_texture = ImGui::GetIO().Fonts->TexID; shell::refresh_fonts()) {
        window.renew_font_texture(font_texture);
        screen_lost = true;
      }
      shell::run_frame(collector, input, window.size_in_points(), UiContext(context, textures, commands, &dialogs),
                       [&](Frame& frame) { app->update(frame); });
      cursors.show(ImGui::GetMouseCursor());
      // Contents lost or a texture changed: the screen is drawn again whatever the lists say.
      if (screen_lost || textures->changes() != shown_textures) shown.forget();
      shown_textures = textures->changes();
      // A frame drawn at a new size is drawn again, into buffers of that size.
      screen_lost = !shown.same_as_shown(*ImGui::GetDrawData()) && window.render();
      textures->release_retired();
      session_end->keep_handler();
      if (input.viewport.close_requested) break;

      for (const ViewportCommand& command : commands) {
        if (std::holds_alternative<viewport::Close>(command))
          close_pending = true;
        else
          apply(sdl, command);
      }
      frame_due = schedule.next_due(collector.took_input(), !commands.empty(), collector.queued()) || close_pending ||
                  screen_lost;
      if (collector.smoothing()) wake->request(kSmoothingFrame);
    }
    session_end.reset();
    app.reset();
  }
  return {};
}

}  // namespace kavlo
