// Loading the GL driver ahead of the window. Opening the first GL window pulls in Mesa's driver,
// which brings LLVM with it: relocating that alone takes tens of milliseconds. Done on a thread of
// its own at start, it overlaps with the rest of the start-up; the window then finds it loaded.
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/named_thread.h"
#include "platform/shell.h"

namespace kavlo {

namespace {

// The directory the GL loader searches for DRI drivers: the first one the user gave, else the
// "dri" folder beside the Mesa GLX library.
std::string dri_directory(void* mesa_glx) {
  if (const char* given = std::getenv("LIBGL_DRIVERS_PATH"); given && *given) {
    const std::string list(given);
    return list.substr(0, list.find(':'));
  }
  char origin[PATH_MAX] = {};
  if (!mesa_glx || dlinfo(mesa_glx, RTLD_DI_ORIGIN, origin) != 0) return {};
  return std::string(origin) + "/dri";
}

void load_driver() {
  // Kept open for the life of the process: closing them would undo the head start. A library
  // that is missing only means no head start.
  dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  void* mesa_glx = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
  // Every Mesa driver of the distribution is one file under several names: whichever the loader
  // picks later is this same object.
  if (const std::string dir = dri_directory(mesa_glx); !dir.empty())
    dlopen((dir + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

void preload_gl_driver() {
  static std::once_flag started;
  std::call_once(started, [] { (void)spawn_named_thread("kavlo-gl-load", load_driver); });
}

}  // namespace kavlo
