// The platform's floor for bench/startup_bench.sh: SDL2 and OpenGL set up as kavlo sets them up
// (3.3 core context, double-buffered, a full-screen window made hidden and shown once the context
// exists), and nothing else: every frame clears the window to one colour.
//
//   bare_gl_window R G B
//
// Runs until the window is closed or the process is ended.
#include <SDL.h>
#include <SDL_opengl.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bare_gl_window R G B\n");
    return 2;
  }
  const float r = atoi(argv[1]) / 255.0f, g = atoi(argv[2]) / 255.0f, b = atoi(argv[3]) / 255.0f;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "bare_gl_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_Rect screen = {0, 0, 1024, 768};
  SDL_GetDisplayBounds(0, &screen);
  SDL_Window* window = SDL_CreateWindow("bare", screen.x, screen.y, screen.w, screen.h,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : NULL;
  if (!gl) {
    fprintf(stderr, "bare_gl_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowWindow(window);
  // Drawn again only when the window asks for it, so that it rests like a viewer.
  for (;;) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    SDL_Event event;
    do {
      if (!SDL_WaitEvent(&event) || event.type == SDL_QUIT) return 0;
    } while (event.type != SDL_WINDOWEVENT);
  }
}
