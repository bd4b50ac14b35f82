#pragma once
// The window, made through Xlib at the very start of the program, before SDL, the fonts and the
// GL driver: on screen (and showing the early picture) some tens of milliseconds sooner. SDL then
// adopts it. Its connection made it, so it lives as long as the window does.
#include <memory>

struct SDL_Window;

namespace kavlo {

struct WindowOptions;

namespace shell {

class EarlyWindow {
 public:
  // Mapped at once, with what SDL would have given it (names, protocols, hints, state), and
  // painting `options.early_picture` until stop_painting. None without an X11 display, where SDL
  // is told to use another driver, or when the default visual is not one the painter draws.
  static std::unique_ptr<EarlyWindow> open(const WindowOptions& options);
  ~EarlyWindow();
  EarlyWindow(const EarlyWindow&) = delete;
  EarlyWindow& operator=(const EarlyWindow&) = delete;

  // SDL, once started, takes the window over as it would have made it (resizable, its minimum
  // size, full screen, maximized). Null when SDL refuses it.
  SDL_Window* adopt(const WindowOptions& options);
  // The first GL frame is drawn: nothing of the early picture may come after it.
  void stop_painting();

 private:
  struct State;
  explicit EarlyWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace shell

}  // namespace kavlo
