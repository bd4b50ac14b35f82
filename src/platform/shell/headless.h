#pragma once
// The shell without a window, for tests: a toolkit context with the shared font atlas and fake
// texture handles. A test queues input, runs frames of an application or a view and reads back
// what they asked for and drew.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace kavlo {

struct TextureRecord {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t updates = 0;    // replace() calls since creation
  uint32_t first_row = 0;  // of the picture a band holds: the row its first one is
  uint64_t content = 0;    // pixel_hash of the pixels it holds now
};

// A hash of pixel bytes, to tell what a texture holds without keeping a copy.
uint64_t pixel_hash(std::span<const uint8_t> bytes);

class HeadlessShell {
 public:
  explicit HeadlessShell(ImVec2 window_size = {1280, 820});
  ~HeadlessShell();
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  // ---- input for the next frames (in the order given, as the window would receive it)
  void move_pointer(ImVec2 pos);
  void pointer_left();
  void press(PointerButton button);
  void release(PointerButton button);
  void click(PointerButton button, ImVec2 pos);  // move, press, release
  void double_click(PointerButton button, ImVec2 pos);
  void wheel(float notches);                                  // positive turns away from the user
  void key(Key key, bool pressed, Modifiers modifiers = {});  // the same logical and physical key
  void tap(Key key, Modifiers modifiers = {});                // press and release
  void key_event(KeyEvent event);                             // any other combination
  void text(std::string utf8);
  void drop(std::filesystem::path path);
  // Held from now on: at the button changes queued next and at the start of the next frames.
  void hold_modifiers(Modifiers modifiers);
  void set_keypad_multiply(bool down);
  void request_close();  // as the window's close button does
  // The window state the next frames report; by default inner = outer = (0,0)-window_size,
  // focused, neither maximized nor full screen.
  ViewportInfo& viewport() { return viewport_; }
  // The window is made this size by the user: the next frames lay out for it.
  void resize(ImVec2 window_size);
  // Seconds the next frame's clock advances (default 1/60).
  void set_frame_time(float seconds) { frame_time_ = seconds; }

  // ---- frames
  // Runs one frame: the queued input that fits into it is taken (a second change of the same
  // button waits for the next frame, as in the window), then `draw` runs inside the root area.
  void frame(const std::function<void(Frame&)>& draw);
  void frame(ShellApp& app) {
    frame([&](Frame& f) { app.update(f); });
  }
  // Frames until the queued input is used up (at least one).
  void frames(const std::function<void(Frame&)>& draw);
  // Frames as the window draws them once it has input or a request: at least one, then while the
  // window would draw the next at once (queued input, the frame after input or window commands, a
  // repaint asked for without delay, from the frame or a worker). False when it would still go on
  // after `most` frames.
  [[nodiscard]] bool frames_as_window(const std::function<void(Frame&)>& draw, int most = 500);
  [[nodiscard]] bool frames_as_window(ShellApp& app) {
    return frames_as_window([&](Frame& f) { app.update(f); });
  }
  // Waits for the font rebuilds that the characters asked for need and installs the result (a
  // frame would install it once ready); true when the atlas changed.
  bool settle_fonts();
  // What the creator callback gets; makes this shell's toolkit context the current one (as a new
  // shell and every frame do), so the creator's style settings land here.
  UiContext ui();

  // ---- what came back
  const FrameInput& last_input() const { return last_input_; }
  // Viewport commands of the last frame (or sent through ui() since it).
  const std::vector<ViewportCommand>& commands() const { return commands_; }
  const ImDrawData& draw_data() const;
  const ContextHandle& context() const { return context_; }
  std::vector<TextureRecord> live_textures() const;
  // All textures made since the shell started, as made, in order, freed or not.
  std::vector<TextureRecord> created_textures() const;
  // The characters of every glyph drawn in the last frame, in drawing order; a gap of about a
  // space's width or a change of line gives one space.
  std::string drawn_text() const;
  // The box around the glyphs of the first place where the last frame drew `text` (its spaces
  // left out), or none when it drew no such run of glyphs.
  std::optional<Rect> drawn_text_rect(std::string_view text) const;
  // Whether the last frame drew a quad with this texture.
  bool drew_texture(ImTextureID id) const;
  // The texture with this handle, made and not freed yet.
  std::optional<TextureRecord> texture(ImTextureID id) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ContextHandle context_;
  ViewportInfo viewport_;
  FrameInput last_input_;
  std::vector<ViewportCommand> commands_;
  float frame_time_ = 1.0f / 60.0f;
};

}  // namespace kavlo
