#include "platform/shell/glx_context.h"

#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <fmt/core.h>
#include <cstring>

namespace kavlo::shell {

namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapInterval = void (*)(Display*, GLXDrawable, int);

bool has_extension(Display* d, const char* name) {
  const char* all = glXQueryExtensionsString(d, DefaultScreen(d));
  const size_t n = std::strlen(name);
  for (const char* p = all; p && (p = std::strstr(p, name)); p += n)
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// A double-buffered RGBA configuration drawing with the window's own visual: a context of
// another one could not draw into the window.
GLXFBConfig config_for(Display* d, ::Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return nullptr;
  const VisualID wanted = XVisualIDFromVisual(a.visual);
  const int attributes[] = {GLX_DOUBLEBUFFER,
                            True,
                            GLX_RENDER_TYPE,
                            GLX_RGBA_BIT,
                            GLX_DRAWABLE_TYPE,
                            GLX_WINDOW_BIT,
                            GLX_RED_SIZE,
                            8,
                            GLX_GREEN_SIZE,
                            8,
                            GLX_BLUE_SIZE,
                            8,
                            None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), attributes, &count);
  GLXFBConfig chosen = nullptr;
  for (int i = 0; i < count && !chosen; ++i) {
    int id = 0;
    if (glXGetFBConfigAttrib(d, configs[i], GLX_VISUAL_ID, &id) == Success && VisualID(id) == wanted)
      chosen = configs[i];
  }
  if (configs) XFree(configs);
  return chosen;
}

}  // namespace

struct GlxContext::Handles {
  Display* display = nullptr;
  ::Window window = 0;
  GLXContext context = nullptr;
};

GlxContext::GlxContext(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

GlxContext::~GlxContext() {
  glXMakeCurrent(handles_->display, None, nullptr);
  glXDestroyContext(handles_->display, handles_->context);
}

std::expected<std::unique_ptr<GlxContext>, std::string> GlxContext::create(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return std::unexpected("not an X11 window");
  auto h = std::make_unique<Handles>();
  h->display = info.info.x11.display;
  h->window = info.info.x11.window;
  const GLXFBConfig config = config_for(h->display, h->window);
  if (!config) return std::unexpected("no GL configuration for the window's visual");
  const auto create_context = reinterpret_cast<CreateContextAttribs>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!create_context || !has_extension(h->display, "GLX_ARB_create_context_profile"))
    return std::unexpected("no OpenGL core profile");
  const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                                    3,
                                    GLX_CONTEXT_MINOR_VERSION_ARB,
                                    3,
                                    GLX_CONTEXT_PROFILE_MASK_ARB,
                                    GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                    GLX_CONTEXT_FLAGS_ARB,
                                    GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                                    None};
  {
    // A refused context is an X error, which Xlib's own handler would answer by ending the process.
    XSync(h->display, False);
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    h->context = create_context(h->display, config, nullptr, True, context_attributes);
    XSync(h->display, False);
    XSetErrorHandler(previous);
  }
  if (!h->context) return std::unexpected("no OpenGL 3.3 core context");
  if (!glXMakeCurrent(h->display, h->window, h->context)) {
    glXDestroyContext(h->display, h->context);
    return std::unexpected("the OpenGL context cannot draw into the window");
  }
  // Vsync where the driver offers it (not under Xvfb; the loop sleeps anyway).
  if (has_extension(h->display, "GLX_EXT_swap_control"))
    if (const auto interval = reinterpret_cast<SwapInterval>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
      interval(h->display, h->window, 1);
  return std::unique_ptr<GlxContext>(new GlxContext(std::move(h)));
}

void GlxContext::swap() const { glXSwapBuffers(handles_->display, handles_->window); }

void* GlxContext::function(const char* name) {
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace kavlo::shell
