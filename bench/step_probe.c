// Step probe for bench/step_bench.sh and bench/stepping_bench.sh: steps a viewer with clicks or
// keys and times how long it takes until a point of the X screen shows an expected colour.
//
//   step_probe [--pause MS] [--rapid GAP_MS [--settle MS]] [--clock] CLICK_X CLICK_Y PIXEL_X PIXEL_Y TIMEOUT_MS STEP...
//
// A STEP is R,G,B (a click of button 1 through the XTest extension, the pointer resting on
// CLICK_X, CLICK_Y) or KEYSYM:R,G,B (a press of that key, e.g. space:200,40,40), and the colour
// the pixel shows once the step has taken effect; it counts as shown when it is within 12 of the
// colour per channel.
// Without --rapid: for each step in turn, the step, then the pixel is polled every 0.2 ms; prints
// one line per step, the milliseconds from the step to its colour, and waits PAUSE_MS (default
// 300) before the next step; stops after printing -1 for a colour that did not come within
// TIMEOUT_MS.
// With --rapid: all steps are sent GAP_MS apart, then the pixel is polled for the last step's
// colour; prints one line, the milliseconds from the last step to that colour (or -1).
// With --settle as well, a viewer may skip steps it was sent while busy: the pixel is polled
// until it has kept its colour for MS, and the line is the milliseconds from the last step to
// the last change, then the colour it settled on as R,G,B (-1 when it never kept one within
// TIMEOUT_MS).
// With --clock, each line starts with the CLOCK_MONOTONIC milliseconds at which its step was sent
// (the last step's with --rapid), to line it up with a trace.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "probe_time.h"

typedef struct {
  KeyCode key;  // 0: a click
  int r, g, b;
} Step;

static Step colour_of(unsigned long pixel) {
  return (Step){0, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff};
}

static int near(unsigned long pixel, const Step* s) {
  const Step p = colour_of(pixel);
  return abs(p.r - s->r) <= 12 && abs(p.g - s->g) <= 12 && abs(p.b - s->b) <= 12;
}

static unsigned long pixel_at(Display* display, Window root, int x, int y) {
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
  if (image) XDestroyImage(image);
  return pixel;
}

static int parse_step(Display* display, const char* text, Step* step) {
  const char* colour = strchr(text, ':');
  step->key = 0;
  if (colour) {
    char name[64];
    const size_t n = (size_t)(colour - text);
    if (n == 0 || n >= sizeof name) return 0;
    memcpy(name, text, n);
    name[n] = 0;
    const KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol || !(step->key = XKeysymToKeycode(display, sym))) return 0;
    text = colour + 1;
  }
  return sscanf(text, "%d,%d,%d", &step->r, &step->g, &step->b) == 3;
}

static void send(Display* display, const Step* s) {
  if (s->key) {
    XTestFakeKeyEvent(display, s->key, True, 0);
    XTestFakeKeyEvent(display, s->key, False, 0);
  } else {
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
  }
  XSync(display, False);
}

// Milliseconds from `start` until the pixel shows the step's colour, or -1 after `timeout`.
static double wait_for(Display* display, Window root, int px, int py, const Step* s, double start, double timeout) {
  while (now_ms() - start < timeout) {
    if (near(pixel_at(display, root, px, py), s)) return now_ms() - start;
    sleep_ms(0.2);
  }
  return -1;
}

// Milliseconds from `start` to the pixel's last change before it kept its colour for `settle`
// (-1 after `timeout`); the colour in `seen`.
static double wait_settled(Display* display, Window root, int px, int py, double settle, double start, double timeout,
                           Step* seen) {
  *seen = colour_of(pixel_at(display, root, px, py));
  double changed = start;
  while (now_ms() - start < timeout) {
    const unsigned long pixel = pixel_at(display, root, px, py);
    if (!near(pixel, seen)) {
      *seen = colour_of(pixel);
      changed = now_ms();
    } else if (now_ms() - changed >= settle) {
      return changed - start;
    }
    sleep_ms(0.2);
  }
  return -1;
}

int main(int argc, char** argv) {
  double pause = 300, gap = -1, settle = -1;
  int stamps = 0, a = 1;
  for (; a + 1 < argc && strncmp(argv[a], "--", 2) == 0; ++a) {
    if (strcmp(argv[a], "--pause") == 0)
      pause = atof(argv[++a]);
    else if (strcmp(argv[a], "--rapid") == 0)
      gap = atof(argv[++a]);
    else if (strcmp(argv[a], "--settle") == 0)
      settle = atof(argv[++a]);
    else if (strcmp(argv[a], "--clock") == 0)
      stamps = 1;
    else
      break;
  }
  if (argc - a < 6) {
    fprintf(stderr,
            "usage: step_probe [--pause MS] [--rapid GAP_MS [--settle MS]] [--clock] CLICK_X CLICK_Y PIXEL_X PIXEL_Y "
            "TIMEOUT_MS [KEYSYM:]R,G,B...\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  const Window root = DefaultRootWindow(display);
  const int cx = atoi(argv[a]), cy = atoi(argv[a + 1]), px = atoi(argv[a + 2]), py = atoi(argv[a + 3]);
  const double timeout = atof(argv[a + 4]);
  const int count = argc - a - 5;
  Step* steps = calloc((size_t)count, sizeof *steps);
  for (int i = 0; i < count; ++i)
    if (!parse_step(display, argv[a + 5 + i], &steps[i])) {
      fprintf(stderr, "step_probe: bad step '%s'\n", argv[a + 5 + i]);
      free(steps);
      XCloseDisplay(display);
      return 2;
    }
  XTestFakeMotionEvent(display, -1, cx, cy, 0);
  XSync(display, False);
  sleep_ms(300);
  if (gap >= 0) {
    for (int i = 0; i < count; ++i) {
      if (i) sleep_ms(gap);
      send(display, &steps[i]);
    }
    const double sent = now_ms();
    if (stamps) printf("%.1f ", sent);
    if (settle >= 0) {
      Step seen;
      const double took = wait_settled(display, root, px, py, settle, sent, timeout, &seen);
      printf("%.1f %d,%d,%d\n", took, seen.r, seen.g, seen.b);
    } else {
      printf("%.1f\n", wait_for(display, root, px, py, &steps[count - 1], sent, timeout));
    }
  } else {
    for (int i = 0; i < count; ++i) {
      send(display, &steps[i]);
      const double sent = now_ms();
      const double took = wait_for(display, root, px, py, &steps[i], sent, timeout);
      if (stamps) printf("%.1f ", sent);
      printf("%.1f\n", took);
      fflush(stdout);
      if (took < 0) break;  // the viewer is elsewhere: the colours that follow would not come either
      sleep_ms(pause);
    }
  }
  XCloseDisplay(display);
  free(steps);
  return 0;
}
