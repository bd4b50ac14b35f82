// Experiment for the start-up: can a picture reach the screen through X11 while the GL driver still
// loads, in the window that GL then draws into?
//
//   early_picture_window MODE R G B R2 G2 B2
//
// MODE sdl-gl:  the window made by SDL as an OpenGL window (as the viewer makes it); the early
//               picture drawn with XPutImage once it is mapped, then the GL context.
// MODE sdl-x11: the window made by SDL without OpenGL; the early picture drawn with XPutImage,
//               then a GLX context made on that window by hand.
// The early picture is R,G,B, the GL frame R2,G2,B2. Prints on stderr when each step ended, in ms
// from the start of main.
#include <GL/gl.h>
#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probe_time.h"

static double t0;
static void mark(const char* what) { fprintf(stderr, "%8.1f %s\n", now_ms() - t0, what); }

static void put_colour(Display* d, Window w, int width, int height, int r, int g, int b) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  char* data = malloc((size_t)width * height * 4);
  const unsigned int pixel = ((unsigned)r << 16) | ((unsigned)g << 8) | (unsigned)b;
  for (int i = 0; i < width * height; ++i) memcpy(data + 4 * i, &pixel, 4);
  XImage* image =
      XCreateImage(d, a.visual, (unsigned)a.depth, ZPixmap, 0, data, (unsigned)width, (unsigned)height, 32, 0);
  GC gc = XCreateGC(d, w, 0, NULL);
  XPutImage(d, w, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
  XFreeGC(d, gc);
  XSync(d, False);
  XDestroyImage(image);
}

// Waits until the window is mapped, so that what is drawn stays.
static void wait_mapped(Display* d, Window w) {
  for (int i = 0; i < 2000; ++i) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    if (a.map_state == IsViewable) return;
    SDL_PumpEvents();
    sleep_ms(0.5);
  }
}

typedef GLXContext (*CreateContextAttribs)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

static GLXContext glx_context_for(Display* d, Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  const VisualID wanted = XVisualIDFromVisual(a.visual);
  const int attributes[] = {GLX_DOUBLEBUFFER, True, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE,
                            GLX_WINDOW_BIT,   None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), attributes, &count);
  GLXFBConfig chosen = NULL;
  for (int i = 0; i < count && !chosen; ++i) {
    int id = 0;
    glXGetFBConfigAttrib(d, configs[i], GLX_VISUAL_ID, &id);
    if ((VisualID)id == wanted) chosen = configs[i];
  }
  mark(chosen ? "fbconfig for the window's visual" : "no fbconfig for the window's visual");
  if (!chosen) return NULL;
  CreateContextAttribs create =
      (CreateContextAttribs)glXGetProcAddressARB((const GLubyte*)"glXCreateContextAttribsARB");
  const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                                    3,
                                    GLX_CONTEXT_MINOR_VERSION_ARB,
                                    3,
                                    GLX_CONTEXT_PROFILE_MASK_ARB,
                                    GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                    GLX_CONTEXT_FLAGS_ARB,
                                    GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                                    None};
  GLXContext c = create(d, chosen, NULL, True, context_attributes);
  XFree(configs);
  return c;
}

int main(int argc, char** argv) {
  t0 = now_ms();
  if (argc != 8) {
    fprintf(stderr, "usage: early_picture_window sdl-gl|sdl-x11 R G B R2 G2 B2\n");
    return 2;
  }
  const int with_sdl_gl = strcmp(argv[1], "sdl-gl") == 0;
  int c[6];
  for (int i = 0; i < 6; ++i) c[i] = atoi(argv[2 + i]);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
  mark("SDL_Init");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Rect screen = {0, 0, 1024, 768};
  SDL_GetDisplayBounds(0, &screen);
  const Uint32 flags = (with_sdl_gl ? SDL_WINDOW_OPENGL : 0) | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE;
  SDL_Window* window = SDL_CreateWindow("early", screen.x, screen.y, screen.w, screen.h, flags);
  if (!window) return 1;
  mark("SDL_CreateWindow");
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 1;
  Display* d = info.info.x11.display;
  const Window w = info.info.x11.window;
  wait_mapped(d, w);
  mark("mapped");
  put_colour(d, w, screen.w, screen.h, c[0], c[1], c[2]);
  mark("early picture put");

  SDL_GLContext sdl_gl = NULL;
  GLXContext glx = NULL;
  if (with_sdl_gl) {
    sdl_gl = SDL_GL_CreateContext(window);
    if (!sdl_gl) return 1;
  } else {
    glx = glx_context_for(d, w);
    if (!glx || !glXMakeCurrent(d, w, glx)) return 1;
  }
  mark("GL context");
  for (;;) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(c[3] / 255.0f, c[4] / 255.0f, c[5] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (with_sdl_gl)
      SDL_GL_SwapWindow(window);
    else
      glXSwapBuffers(d, w);
    static int first = 1;
    if (first) mark("first GL frame swapped");
    first = 0;
    SDL_Event event;
    do {
      if (!SDL_WaitEvent(&event) || event.type == SDL_QUIT) return 0;
    } while (event.type != SDL_WINDOWEVENT);
  }
}
