#pragma once
// The native window shell around the immediate-mode toolkit: one window, its per-frame input,
// viewport commands, textures and the application object that the shell drives once per frame.
// Drawing itself goes straight through the toolkit (ImGui); fonts are in shell/fonts.h and the
// windowless test context in shell/headless.h.
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/rgba_image.h"
#include "platform/dialog_parent.h"
#include "platform/gl_lookup.h"
#include "platform/shell/context.h"
#include "platform/shell/early_picture.h"

namespace kavlo {

// An axis-aligned rectangle in points from its top-left corner `min` to its bottom-right `max`.
struct Rect {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};

  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 size() const { return {width(), height()}; }
  ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  // Edges included.
  bool contains(ImVec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  friend bool operator==(const Rect& a, const Rect& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
  }
};

// ---- Input of one frame ------------------------------------------------------------------------

// Keys by the name they carry: as a logical key the keyboard layout's name, as a physical key the
// name of that position on a US layout.
enum class Key : uint8_t {
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  Plus,
  Minus,
  Space,
  Enter,
  Tab,
  Escape,
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool command = false;  // the platform's command modifier; the same as ctrl here
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// A key without a name above is absent: a logical key of another script (the physical key then
// still tells the position), a position without a name.
struct KeyEvent {
  std::optional<Key> key;  // logical key
  std::optional<Key> physical_key;
  bool pressed = true;  // true for a press and its auto-repeats, false for a release
  bool repeat = false;  // an auto-repeat
  Modifiers modifiers;
};

struct TextEvent {
  std::string text;  // UTF-8
};

using InputEvent = std::variant<KeyEvent, TextEvent>;

enum class PointerButton : uint8_t { Primary, Secondary, Middle };
inline constexpr int kPointerButtons = 3;

struct PointerInput {
  std::optional<ImVec2> pos;  // absent while the pointer is outside the window
  ImVec2 delta{0, 0};         // movement since the previous frame
  bool down[kPointerButtons] = {};
  bool pressed[kPointerButtons] = {};         // went down in this frame
  bool released[kPointerButtons] = {};        // went up in this frame
  bool clicked[kPointerButtons] = {};         // a completed click (press and release, no drag)
  bool double_clicked[kPointerButtons] = {};  // the second press of a double click
  // Held when the button went down or up in this frame; for a button that did not change, those of
  // the frame. A click asks what was held at its own release, not at the frame that handles it.
  Modifiers held_at_change[kPointerButtons];

  bool is_down(PointerButton b) const { return down[int(b)]; }
  bool is_clicked(PointerButton b) const { return clicked[int(b)]; }
  bool is_double_clicked(PointerButton b) const { return double_clicked[int(b)]; }
};

// What the window reports about itself in a frame.
struct ViewportInfo {
  std::optional<Rect> outer_rect;  // the window with its frame, in desktop points
  std::optional<Rect> inner_rect;  // the content area, in desktop points
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> focused;
  bool close_requested = false;  // the window closes after this frame
};

struct FrameInput {
  Modifiers modifiers;             // held at the start of the frame
  std::vector<InputEvent> events;  // in arrival order
  PointerInput pointer;
  // Wheel movement in points, smoothed: one notch is spread over several frames and the parts
  // add up to the notch. Positive y when the wheel turns away from the user.
  ImVec2 scroll_delta{0, 0};
  std::vector<std::filesystem::path> dropped_files;  // dropped on the window in this frame
  bool keypad_multiply_down = false;                 // the keypad asterisk, read from the keyboard state
  ViewportInfo viewport;
  float dt = 0;  // seconds since the previous frame
  // Raw input waits for the next frames (a second change of a button): what this frame shows may
  // be left at once.
  bool input_pending = false;
};

// Points of wheel movement that one notch gives.
inline constexpr float kPointsPerWheelNotch = 50.0f;

// ---- Pointer cursors -----------------------------------------------------------------------------

// Cursors beyond the toolkit's own, set like them with ImGui::SetMouseCursor: the open hand over
// something that can be dragged and the closed hand while dragging it.
inline constexpr ImGuiMouseCursor kCursorOpenHand = ImGuiMouseCursor_COUNT;
inline constexpr ImGuiMouseCursor kCursorGrabbingHand = ImGuiMouseCursor_COUNT + 1;
inline constexpr int kCursorCount = ImGuiMouseCursor_COUNT + 2;

// ---- Viewport commands ---------------------------------------------------------------------------

namespace viewport {
struct Fullscreen {
  bool on;
};  // borderless full screen on the window's display
struct Maximized {
  bool on;
};
struct InnerSize {
  ImVec2 size;
};  // points
struct OuterPosition {
  ImVec2 pos;
};                // points, the window's frame
struct Close {};  // the next frame reports close_requested, then the window closes
}  // namespace viewport

using ViewportCommand = std::variant<viewport::Fullscreen, viewport::Maximized, viewport::InnerSize,
                                     viewport::OuterPosition, viewport::Close>;

// ---- Textures ------------------------------------------------------------------------------------

// Where a band's rows sit: their share of the picture's height (0 at the top, 1 at the bottom) and
// the texture's vertical coordinates there. The texture holds a row of each neighbour band beyond
// them, so that linear filtering across the band's edges reads what one whole texture would.
struct BandPlace {
  float top = 0, bottom = 1;
  float v_top = 0, v_bottom = 1;
};

struct BandMade {
  ImTextureID id{};
  uint32_t end_row = 0;  // the row the next band starts at, the picture's height after the last
  uint32_t texture_height = 0;
  BandPlace place;
};

// Where texture pixels live: the GPU in the window, a table of fake handles in tests. Every
// texture is filtered linearly, clamped at the edges and has no mipmaps.
class TextureStore {
 public:
  virtual ~TextureStore() = default;
  virtual ImTextureID create(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) = 0;
  virtual void update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) = 0;
  // A texture of its own for the rows from `first_row` of the picture `rgba` (width x height):
  // `rows` of them or a few more, as the store needs, and one row of each neighbour band.
  virtual BandMade create_band(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                               uint32_t first_row, uint32_t rows) = 0;
  // A texture that the GPU draws into (see drawn()), its pixels undefined until then.
  virtual ImTextureID create_target(std::string_view name, uint32_t width, uint32_t height) = 0;
  // The GPU has drawn new pixels into the texture.
  virtual void drawn(ImTextureID id) = 0;
  // New pixels of the texture's own size: B, G, R, A rows `stride` bytes apart.
  virtual void update_bgra(ImTextureID id, uint32_t width, uint32_t height, size_t stride,
                           std::span<const uint8_t> bgra) = 0;
  // The functions of the GL context the textures live in, for drawing into them; none without
  // one (tests).
  virtual GlLookup gl_lookup() const { return nullptr; }
  // That context rasterizes on the CPU: its shaders cost more there than uploads of pixels do.
  virtual bool software_gl() const { return false; }
  // The owner lets go. The frame under way may still draw the texture (an action runs after the
  // views have drawn), so it is only freed by release_retired(), once that frame is rendered.
  void destroy(ImTextureID id) { retired_.push_back(id); }
  void release_retired();
  bool is_retired(ImTextureID id) const;

 protected:
  virtual void free(ImTextureID id) = 0;

 private:
  std::vector<ImTextureID> retired_;
};

struct Band;

// One texture, owned: freed when destroyed. Move-only. An empty Texture draws nothing.
class Texture {
 public:
  Texture() = default;
  // `rgba` holds width * height * 4 bytes, straight RGBA, rows top to bottom.
  static Texture create(std::shared_ptr<TextureStore> store, std::string_view name, uint32_t width, uint32_t height,
                        std::span<const uint8_t> rgba);
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  // About `rows` rows of `picture` from `first_row` as a texture of their own. A large picture
  // goes up over several frames this way, each frame's share short.
  static Band create_band(std::shared_ptr<TextureStore> store, std::string_view name, const RgbaImage& picture,
                          uint32_t first_row, uint32_t rows);

  // New pixels, possibly of another size, under the same handle.
  void replace(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
  void replace(const RgbaImage& image) { replace(image.width, image.height, image.pixels); }

  // A texture that the GPU draws into, and what is said when it has (TextureStore::create_target).
  static Texture create_target(std::shared_ptr<TextureStore> store, std::string_view name, uint32_t width,
                               uint32_t height);
  void drawn();
  // New pixels of the texture's size: B, G, R, A rows `stride` bytes apart.
  void replace_bgra(size_t stride, std::span<const uint8_t> bgra);

  ImTextureID id() const { return id_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  ImVec2 size() const { return {float(width_), float(height_)}; }
  explicit operator bool() const { return id_ != ImTextureID{}; }

 private:
  void release();
  std::shared_ptr<TextureStore> store_;
  ImTextureID id_{};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Adds to the list what `draw` adds, drawn without blending: over what is under it, as it is. For
// opaque things that cover much of the window, which a software GL renderer blends at a high
// cost; in the windowless shell it makes no difference.
void draw_unblended(ImDrawList* dl, const std::function<void()>& draw);

// The OpenGL texture behind a texture of the window's store.
inline uint32_t gl_texture(ImTextureID id) { return uint32_t(reinterpret_cast<uintptr_t>(id)); }

// Rows of a picture in a texture of their own.
struct Band {
  Texture texture;
  uint32_t end_row = 0;  // the row the next band starts at, the picture's height after the last
  BandPlace place;
};

// ---- What the application reaches through the shell ----------------------------------------------

// Runs the desktop's modal dialogs over the window.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Runs `dialog`, which returns once the user has closed it, given the window to stay above.
  // What the user did to the window meanwhile (keys, text, buttons, wheel, drops) is dropped, when
  // the dialog calls `answered` or else when it returns: it was meant for no one, and carried out
  // afterwards it could delete a file.
  virtual void run_modal(const std::function<void(const DialogParent&)>& dialog) = 0;
};

// Given to the creator callback and, as part of each Frame, to the per-frame update. UI thread only.
class UiContext {
 public:
  UiContext(ContextHandle context, std::shared_ptr<TextureStore> textures, std::vector<ViewportCommand>& commands,
            DialogHost* dialogs = nullptr)
      : context_(std::move(context)), textures_(std::move(textures)), commands_(&commands), dialogs_(dialogs) {}

  // The handle to give worker threads: they ask for frames through it.
  const ContextHandle& context() const { return context_; }
  void request_repaint() { context_->request_repaint(); }
  void request_repaint_after(std::chrono::milliseconds delay) { context_->request_repaint_after(delay); }

  // Carried out after the frame, in the order sent.
  void send(ViewportCommand command) { commands_->push_back(command); }

  // A modal dialog of the desktop over the window (DialogHost); without a window it gets none.
  void run_modal(const std::function<void(const DialogParent&)>& dialog) {
    if (dialogs_) {
      dialogs_->run_modal(dialog);
    } else {
      dialog(DialogParent{});
    }
  }

  // For a text that may need characters the fonts were not built with (file names, messages):
  // they are added in the background and drawn a few frames later. Cheap for known characters.
  void ensure_glyphs(std::string_view utf8);

  const std::shared_ptr<TextureStore>& textures() const { return textures_; }
  Texture load_texture(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    return Texture::create(textures_, name, width, height, rgba);
  }
  Texture load_texture(std::string_view name, const RgbaImage& image) {
    return load_texture(name, image.width, image.height, image.pixels);
  }

 private:
  ContextHandle context_;
  std::shared_ptr<TextureStore> textures_;
  std::vector<ViewportCommand>* commands_;
  DialogHost* dialogs_;
};

// One frame. The toolkit frame is open: the current window is the root area, which covers the
// window's content area without padding; draw with ImGui.
class Frame : public UiContext {
 public:
  Frame(UiContext ui, const FrameInput& input, Rect rect) : UiContext(std::move(ui)), input_(&input), rect_(rect) {}
  const FrameInput& input() const { return *input_; }
  // The available rectangle of the root area.
  Rect rect() const { return rect_; }

 private:
  const FrameInput* input_;
  Rect rect_;
};

// The application object the shell drives.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  virtual void update(Frame& frame) = 0;
  // Saves what a close request saves, without touching the window: the shell calls it when the
  // display has gone away, just before the process ends.
  virtual void save_state() {}
};

// Called once, on the UI thread, when the window and its GL context exist.
using AppCreator = std::function<std::unique_ptr<ShellApp>(UiContext& ui)>;

// ---- The window ----------------------------------------------------------------------------------

namespace shell {
class EarlyWindow;
}

struct WindowOptions {
  std::string title;
  std::optional<RgbaImage> icon;
  bool drag_and_drop = false;
  bool fullscreen = false;  // borderless full screen on the desktop
  bool maximized = false;
  std::optional<ImVec2> min_inner_size;
  std::optional<ImVec2> inner_size;      // else the shell's default size
  std::optional<ImVec2> outer_position;  // else the system places the window
  // Shown through X11 from when the window is mapped until the first frame, on the first frame's
  // background; elsewhere the window waits for the first frame.
  std::shared_ptr<EarlyPicture> early_picture;
  ImU32 early_background = IM_COL32(0, 0, 0, 255);
  // The window made before the shell started (shell::EarlyWindow::open, from these options):
  // the shell takes it over instead of making one.
  std::shared_ptr<shell::EarlyWindow> early_window;
};

// Starts loading the GL driver on a thread of its own, so that opening the window later finds it
// loaded. Call it early, but after starting the threads of the start-up: a thread started while
// the driver loads waits for it. Without a driver it does nothing.
void preload_gl_driver();

// Opens the window, calls `create` once, then the application's update once per frame until the
// window has closed, and destroys the application before the window. The loop sleeps until input,
// a repaint request or a requested time. Fails when the window or its GL context cannot be made.
// Requests made through `context` before the window exists are answered by its first frame.
[[nodiscard]] std::expected<void, std::string> run_shell(std::string_view app_name, WindowOptions options,
                                                         const AppCreator& create,
                                                         ContextHandle context = std::make_shared<ShellContext>());

}  // namespace kavlo
