// Key probe for bench/key_bench.sh: presses Right through the X test extension and times how long
// the screen's centre pixel takes to show the next picture.
//
//   key_probe ROUNDS PAUSE_MS TOLERANCE R G B [R G B ...]
//
// The colours are those of the pictures' centres in the order Right shows them, starting with the
// one on screen; they repeat. Before each press the probe waits PAUSE_MS, so that the viewer has
// decoded the new neighbours in the background. Prints one line "key_ms T" per press (-1 when the
// colour did not come within 5 s).
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

static unsigned long pixel_at(Display* d, Window root, int x, int y) {
  XImage* image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p;
}

static int near(unsigned long p, const int rgb[3], int tolerance) {
  const int c[3] = {(int)(p >> 16) & 255, (int)(p >> 8) & 255, (int)p & 255};
  for (int i = 0; i < 3; ++i)
    if (abs(c[i] - rgb[i]) > tolerance) return 0;
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 10 || (argc - 4) % 3 != 0) {
    fprintf(stderr, "usage: %s ROUNDS PAUSE_MS TOLERANCE R G B [R G B ...]\n", argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const double pause_ms = atof(argv[2]);
  const int tolerance = atoi(argv[3]);
  const int colours = (argc - 4) / 3;
  int(*rgb)[3] = calloc((size_t)colours, sizeof *rgb);
  for (int i = 0; i < colours; ++i)
    for (int k = 0; k < 3; ++k) rgb[i][k] = atoi(argv[4 + 3 * i + k]);

  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "key_probe: cannot open the display\n");
    return 2;
  }
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const int cx = DisplayWidth(d, screen) / 2, cy = DisplayHeight(d, screen) / 2;
  const KeyCode right = XKeysymToKeycode(d, XK_Right);
  for (int r = 0; r < rounds; ++r) {
    sleep_ms(pause_ms);
    const int* want = rgb[(r + 1) % colours];
    const double t0 = now_ms();
    XTestFakeKeyEvent(d, right, True, CurrentTime);
    XTestFakeKeyEvent(d, right, False, CurrentTime);
    XFlush(d);
    double t = -1;
    while (now_ms() - t0 < 5000) {
      if (near(pixel_at(d, root, cx, cy), want, tolerance)) {
        t = now_ms() - t0;
        break;
      }
      sleep_ms(0.25);
    }
    printf("key_ms %.2f\n", t);
    fflush(stdout);
  }
  XCloseDisplay(d);
  free(rgb);
  return 0;
}
