// SDL does not select input on a window it adopts, and learns its state only as it adopts it: the
// map is waited for first, and SDL's own connection selects what X11_CreateWindow would have.
#include "platform/shell/adopt_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>

#include "platform/shell.h"
#include "platform/shell/early_window.h"

namespace kavlo::shell {

namespace {

// What X11_CreateWindow has SDL's connection select on its own windows.
constexpr long kSdlEventMask = FocusChangeMask | EnterWindowMask | LeaveWindowMask | ExposureMask | ButtonPressMask |
                               ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
                               PropertyChangeMask | StructureNotifyMask | KeymapStateMask;

int rounded(float v) { return int(std::lround(v)); }

}  // namespace

SDL_Window* adopt_window(EarlyWindow& early, const WindowOptions& options) {
  early.wait_mapped();
  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(early.id())));
  if (!window) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    SDL_DestroyWindow(window);
    return nullptr;
  }
  XSelectInput(info.info.x11.display, early.id(), kSdlEventMask);
  XSync(info.info.x11.display, False);
  early.hand_over();
  SDL_PumpEvents();
  // SDL's own window calls, now on the place it knows.
  SDL_SetWindowResizable(window, SDL_TRUE);
  if (options.min_inner_size)
    SDL_SetWindowMinimumSize(window, rounded(options.min_inner_size->x), rounded(options.min_inner_size->y));
  if (options.maximized) SDL_MaximizeWindow(window);
  if (options.fullscreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  return window;
}

}  // namespace kavlo::shell
