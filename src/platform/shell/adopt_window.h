#pragma once
// SDL takes the early window over.
struct SDL_Window;

namespace kavlo {

struct WindowOptions;

namespace shell {

class EarlyWindow;

// Once SDL has started: the early window as an SDL window, with what SDL would have made it with
// (resizable, its minimum size, maximized). Null when SDL refuses it.
SDL_Window* adopt_window(EarlyWindow& early, const WindowOptions& options);

// Full screen as SDL makes it, for a window adopted full screen. SDL reads the window manager's
// state as it adopts, but records it as a full screen it never entered (which leaving would not
// undo) until asked for it; it then asks the window manager and waits for the window to change,
// which on a window full screen already never comes: 100 ms. So this is done once the app is
// made and its loaders work, before SDL handles an event or any other request of the window.
void enter_adopted_fullscreen(SDL_Window* window);

}  // namespace shell

}  // namespace kavlo
