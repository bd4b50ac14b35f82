#pragma once
// An OpenGL 3.3 core context made by hand for an X11 window that SDL made without OpenGL. SDL
// loads the GL driver while it makes an OpenGL window; made this way the window is on screen (and
// can show the early picture) before the driver is loaded.
#include <expected>
#include <memory>
#include <string>

struct SDL_Window;

namespace kavlo::shell {

class GlxContext {
 public:
  // Current on the calling thread once made. Fails when the window is not an X11 one or no
  // double-buffered GL configuration has the window's visual.
  static std::expected<std::unique_ptr<GlxContext>, std::string> create(SDL_Window* window);
  ~GlxContext();
  GlxContext(const GlxContext&) = delete;
  GlxContext& operator=(const GlxContext&) = delete;

  void swap() const;
  // A GL function of the current context by name.
  static void* function(const char* name);

 private:
  struct Handles;
  explicit GlxContext(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace kavlo::shell
