/*
 * Makes an OpenGL 3.3 core context current on an SDL window's X11 window through GLX, presents its
 * frames and resolves GL functions by name. create takes the X display and window from SDL and
 * lists framebuffer configurations that draw like the window, the one without depth and stencil
 * first. It tries each in turn until one gives a context that becomes current without an X error,
 * then turns on vsync if the swap-control extension is offered. Handles keeps the Xlib and GLX
 * types in this file, and the destructor releases the context before destroying it.
 */
#include "platform/shell/glx_context.h"

#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kavlo::shell {

namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapInterval = void (*)(Display*, GLXDrawable, int);

// strstr alone would also match a name that is the prefix of a longer one, so a hit must have a
// space or the string's edge on both sides. For example, looking for GLX_EXT_swap_control in
// "GLX_EXT_swap_control_tear GLX_EXT_swap_control" rejects the first hit because '_' follows it,
// then steps past it and accepts the second, which ends at '\0'.
bool has_extension(Display* d, const char* name) {
  const char* all = glXQueryExtensionsString(d, DefaultScreen(d));
  const size_t n = std::strlen(name);
  for (const char* p = all; p && (p = std::strstr(p, name)); p += n)
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// Whether the window shows what is drawn in `config`: the same depth and colour layout.
bool draws_like(Display* d, GLXFBConfig config, const XWindowAttributes& window) {
  XVisualInfo* info = glXGetVisualFromFBConfig(d, config);
  // A configuration with no X visual is counted as not drawing like the window.
  if (!info) return false;
  const Visual* v = window.visual;
  const bool same = info->depth == window.depth && info->c_class == v->c_class && info->red_mask == v->red_mask &&
                    info->green_mask == v->green_mask && info->blue_mask == v->blue_mask;
  XFree(info);
  return same;
}

int attribute(Display* d, GLXFBConfig config, int name) {
  int value = 0;
  glXGetFBConfigAttrib(d, config, name, &value);
  return value;
}

// A double-buffered RGBA configuration that draws into the window: the window's own visual, or
// one laid out like it without depth and stencil buffers, which the window was made without
// (the driver would clear a screen-sized one it never uses). The window's own comes second.
std::vector<GLXFBConfig> configs_for(Display* d, ::Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {};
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
  GLXFBConfig own = nullptr, bare = nullptr;
  for (int i = 0; i < count; ++i) {
    // Each pick keeps the first match in the driver's order: own matches the window's visual ID,
    // and bare has no depth or stencil buffer but the window's layout.
    if (!own && VisualID(attribute(d, configs[i], GLX_VISUAL_ID)) == wanted) own = configs[i];
    if (!bare && attribute(d, configs[i], GLX_DEPTH_SIZE) == 0 && attribute(d, configs[i], GLX_STENCIL_SIZE) == 0 &&
        draws_like(d, configs[i], a))
      bare = configs[i];
  }
  // The array belongs to glXChooseFBConfig's caller, and it is freed only after both picks have
  // been copied out.
  if (configs) XFree(configs);
  std::vector<GLXFBConfig> chosen;
  // bare is tried first. If both picks are the same configuration it is listed once, and if
  // neither was found the list is empty and create fails.
  for (GLXFBConfig config : {bare, own})
    if (config && std::ranges::find(chosen, config) == chosen.end()) chosen.push_back(config);
  return chosen;
}

// A 3.3 core context of `config`, current on the window, or null.
GLXContext current_context(Display* d, ::Window w, GLXFBConfig config, CreateContextAttribs create_context) {
  const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                                    3,
                                    GLX_CONTEXT_MINOR_VERSION_ARB,
                                    3,
                                    GLX_CONTEXT_PROFILE_MASK_ARB,
                                    GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                    GLX_CONTEXT_FLAGS_ARB,
                                    GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                                    None};
  // A refusal is an X error, which Xlib's own handler would answer by ending the process.
  // The handler is the process's: errors of other connections are not this one's.
  static Display* watched = nullptr;
  // The handler is a captureless lambda passed as a plain function pointer, so it can only reach
  // this state through statics. Both are reset before each attempt.
  static bool refused = false;
  watched = d;
  refused = false;
  // This sync flushes earlier requests so that their errors are not blamed on this attempt. The
  // sync after the attempt waits for the errors of create and make-current while this handler is
  // still installed.
  XSync(d, False);
  const auto previous = XSetErrorHandler([](Display* display, XErrorEvent*) {
    refused |= display == watched;
    return 0;
  });
  GLXContext context = create_context(d, config, nullptr, True, context_attributes);
  const bool current = context && glXMakeCurrent(d, w, context);
  XSync(d, False);
  XSetErrorHandler(previous);
  // A context that was created but then refused or never made current is released and destroyed,
  // so the caller can try the next configuration.
  if (context && (!current || refused)) {
    if (current) glXMakeCurrent(d, None, nullptr);
    glXDestroyContext(d, context);
    context = nullptr;
  }
  return context;
}

}  // namespace

struct GlxContext::Handles {
  Display* display = nullptr;
  ::Window window = 0;
  GLXContext context = nullptr;
};

GlxContext::GlxContext(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

GlxContext::~GlxContext() {
  // Releases the context from the calling thread before destroying it.
  glXMakeCurrent(handles_->display, None, nullptr);
  glXDestroyContext(handles_->display, handles_->context);
}

std::expected<std::unique_ptr<GlxContext>, std::string> GlxContext::create(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs info.version filled in with the compiled SDL version.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return std::unexpected("not an X11 window");
  auto h = std::make_unique<Handles>();
  h->display = info.info.x11.display;
  h->window = info.info.x11.window;
  const std::vector<GLXFBConfig> configs = configs_for(h->display, h->window);
  if (configs.empty()) return std::unexpected("no GL configuration for the window's visual");
  // The attribute-based creator is an extension entry point, so it is looked up by name. Without
  // it, or without the profile extension, no core context can be asked for.
  const auto create_context = reinterpret_cast<CreateContextAttribs>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!create_context || !has_extension(h->display, "GLX_ARB_create_context_profile"))
    return std::unexpected("no OpenGL core profile");
  for (GLXFBConfig config : configs)
    if (!h->context) h->context = current_context(h->display, h->window, config, create_context);
  if (!h->context) return std::unexpected("no OpenGL 3.3 core context that draws into the window");
  // Vsync where the driver offers it (not under Xvfb; the loop sleeps anyway).
  if (has_extension(h->display, "GLX_EXT_swap_control"))
    if (const auto interval = reinterpret_cast<SwapInterval>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
      interval(h->display, h->window, 1);
  return std::unique_ptr<GlxContext>(new GlxContext(std::move(h)));
}

// Presents the back buffer drawn through the current context.
void GlxContext::swap() const { glXSwapBuffers(handles_->display, handles_->window); }

void* GlxContext::function(const char* name) {
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace kavlo::shell
