#pragma once
// The window, made through xcb at the very start of the program, before SDL, the fonts and the
// GL driver: on screen (and showing the early picture) some tens of milliseconds sooner. SDL then
// adopts it (adopt_window.h). Its connection made it, so it lives as long as the window does.
// Free of SDL: the executable makes it before the program's library is loaded.
#include <memory>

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

  unsigned long id() const;  // the X11 window's
  // Until the window is mapped (a while at most): SDL reads the window's state as it adopts it,
  // and would never learn of a map it had not seen.
  void wait_mapped();
  // SDL's connection has selected the window's input: what came for the window's maker meanwhile,
  // and the window's place and frame, go to it now (and what comes later as it comes).
  void hand_over();
  // The first GL frame is drawn: nothing of the early picture may come after it.
  void stop_painting();

 private:
  struct State;
  explicit EarlyWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace shell

}  // namespace kavlo
