// Step probe for bench/step_bench.sh: clicks a point of the X screen and times how long it takes
// until another point shows an expected colour.
//
//   step_probe CLICK_X CLICK_Y PIXEL_X PIXEL_Y TIMEOUT_MS R,G,B [R,G,B ...]
//
// For each colour in turn: one click (button 1, through the XTest extension, the pointer resting
// on CLICK_X, CLICK_Y), then the pixel is polled every 0.2 ms until it is within 12 of the colour
// per channel. Prints one line per click, the milliseconds from the click to that colour (-1 when
// it did not come within TIMEOUT_MS), and waits 300 ms before the next click.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int near(unsigned long pixel, int r, int g, int b) {
  const int pr = (pixel >> 16) & 0xff, pg = (pixel >> 8) & 0xff, pb = pixel & 0xff;
  return abs(pr - r) <= 12 && abs(pg - g) <= 12 && abs(pb - b) <= 12;
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: step_probe CLICK_X CLICK_Y PIXEL_X PIXEL_Y TIMEOUT_MS R,G,B...\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  const Window root = DefaultRootWindow(display);
  const int cx = atoi(argv[1]), cy = atoi(argv[2]), px = atoi(argv[3]), py = atoi(argv[4]);
  const double timeout = atof(argv[5]);
  XTestFakeMotionEvent(display, -1, cx, cy, 0);
  XSync(display, False);
  usleep(300000);
  for (int i = 6; i < argc; ++i) {
    int r, g, b;
    if (sscanf(argv[i], "%d,%d,%d", &r, &g, &b) != 3) return 2;
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    const double start = now_ms();
    double took = -1;
    while (now_ms() - start < timeout) {
      XImage* image = XGetImage(display, root, px, py, 1, 1, AllPlanes, ZPixmap);
      const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
      if (image) XDestroyImage(image);
      if (near(pixel, r, g, b)) {
        took = now_ms() - start;
        break;
      }
      usleep(200);
    }
    printf("%.1f\n", took);
    fflush(stdout);
    usleep(300000);
  }
  XCloseDisplay(display);
  return 0;
}
