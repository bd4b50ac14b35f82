#pragma once
// SDL takes the early window over.
struct SDL_Window;

namespace kavlo {

struct WindowOptions;

namespace shell {

class EarlyWindow;

// Once SDL has started: the early window as an SDL window, with what SDL would have made it with
// (resizable, its minimum size, maximized, full screen). Null when SDL refuses it.
SDL_Window* adopt_window(EarlyWindow& early, const WindowOptions& options);

}  // namespace shell

}  // namespace kavlo
