// Screen probe for the benches: watches one pixel of the X screen.
//
//   screen_probe spawn [--idle S] [--hover N] [--clock] R G B TOLERANCE TIMEOUT_MS -- PROGRAM ARGS...
//   screen_probe keys ROUNDS PAUSE_MS TOLERANCE R G B [R G B ...]
//   screen_probe trace DURATION_MS X Y [X Y ...] -- PROGRAM ARGS...
//
// spawn (bench/startup_bench.sh): reads the screen's centre pixel, starts PROGRAM in a process
// group of its own and polls the pixel every millisecond. Prints, in milliseconds from just before
// the spawn:
//   window  the first time the pixel differs from what it was before the spawn
//   image   the first time it is within TOLERANCE (per channel) of R,G,B
// (-1 when it did not happen within TIMEOUT_MS). With --clock, first "spawn" and the
// CLOCK_MONOTONIC milliseconds of the spawn, to line the times up with a trace. With --idle S, then the program's CPU
// use over S seconds of doing nothing (percent of one core, from /proc/PID/stat). With --hover N, then N
// input-to-screen latencies: the pointer is warped alternately into and out of the viewer's left
// side arrow and the time until the arrow's look changes on screen is taken. The program's process
// group is ended afterwards.
//
// keys (bench/key_bench.sh): presses Right through the X test extension and times how long the
// screen's centre pixel takes to show the next picture. The colours are those of the pictures'
// centres in the order Right shows them, starting with the one on screen; they repeat. Before each
// press the probe waits PAUSE_MS, so that the viewer has decoded the new neighbours in the
// background. Prints one line "key_ms T" per press (-1 when the colour did not come within 5 s).
//
// trace (tests/e2e/early_test.sh): starts PROGRAM as spawn does and polls the given pixels for
// DURATION_MS. Prints "T X Y RRGGBB" for each pixel before the spawn (T 0) and whenever it changes,
// T in milliseconds from just before the spawn.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <unistd.h>
#include "probe_time.h"

static unsigned long pixel_at(Display* d, Window root, int x, int y) {
  XImage* image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p;
}

static unsigned long rgb_pixel(const int rgb[3]) {
  return ((unsigned long)rgb[0] << 16) | ((unsigned long)rgb[1] << 8) | (unsigned long)rgb[2];
}

static Display* open_display(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) fprintf(stderr, "screen_probe: cannot open the display\n");
  return d;
}

static int channel(unsigned long p, int shift) { return (int)((p >> shift) & 0xff); }

static int distance(unsigned long a, unsigned long b) {
  int worst = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = abs(channel(a, shift) - channel(b, shift));
    if (d > worst) worst = d;
  }
  return worst;
}

static long long cpu_ticks(pid_t pid) {
  char path[64], buffer[4096];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = 0;
  // Fields after the command name, which may hold spaces: state is field 3, utime 14, stime 15.
  char* p = strrchr(buffer, ')');
  if (!p) return -1;
  unsigned long long utime = 0, stime = 0;
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
  return (long long)(utime + stime);
}

// Waits until the pixel at (x, y) differs from `before` by more than `tolerance`; returns the
// milliseconds waited, or -1 after `timeout_ms`.
static double wait_for_change(Display* d, Window root, int x, int y, unsigned long before, int tolerance,
                              double timeout_ms) {
  const double start = now_ms();
  for (;;) {
    const double t = now_ms() - start;
    if (distance(pixel_at(d, root, x, y), before) > tolerance) return t;
    if (t > timeout_ms) return -1;
    sleep_ms(0.5);
  }
}

static void warp(Display* d, Window root, int x, int y) {
  XWarpPointer(d, None, root, 0, 0, 0, 0, x, y);
  XFlush(d);
}

static pid_t spawn_group(char** program) {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(program[0], program);
    _exit(127);
  }
  if (child > 0) setpgid(child, child);
  return child;
}

static void end_group(pid_t child) {
  kill(-child, SIGTERM);
  for (int i = 0; i < 200 && waitpid(child, NULL, WNOHANG) == 0; ++i) sleep_ms(10);
  if (waitpid(child, NULL, WNOHANG) == 0) {
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
  }
}

static int spawn_probe(int argc, char** argv) {
  double idle_seconds = 0;
  int hover_rounds = 0, stamp = 0;
  int a = 1;
  for (; a < argc && strncmp(argv[a], "--", 2) == 0 && argv[a][2]; a += 2) {
    if (strcmp(argv[a], "--clock") == 0) {
      stamp = 1;
      --a;
      continue;
    }
    if (a + 1 >= argc) break;
    if (strcmp(argv[a], "--idle") == 0)
      idle_seconds = atof(argv[a + 1]);
    else if (strcmp(argv[a], "--hover") == 0)
      hover_rounds = atoi(argv[a + 1]);
    else
      break;
  }
  if (argc - a < 7 || strcmp(argv[a + 5], "--") != 0) {
    fprintf(
        stderr,
        "usage: screen_probe spawn [--idle S] [--hover N] [--clock] R G B TOLERANCE TIMEOUT_MS -- PROGRAM ARGS...\n");
    return 2;
  }
  const unsigned long target =
      ((unsigned long)atoi(argv[a]) << 16) | ((unsigned long)atoi(argv[a + 1]) << 8) | (unsigned long)atoi(argv[a + 2]);
  const int tolerance = atoi(argv[a + 3]);
  const double timeout_ms = atof(argv[a + 4]);
  char** program = argv + a + 6;

  Display* d = open_display();
  if (!d) return 2;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const int cx = DisplayWidth(d, screen) / 2, cy = DisplayHeight(d, screen) / 2;
  // Keep the pointer away from the viewers' controls while they start.
  warp(d, root, cx, cy);
  const unsigned long background = pixel_at(d, root, cx, cy);

  const double t0 = now_ms();
  const pid_t child = spawn_group(program);
  if (child < 0) return 2;

  double window_ms = -1, image_ms = -1;
  for (;;) {
    const double t = now_ms() - t0;
    const unsigned long p = pixel_at(d, root, cx, cy);
    if (window_ms < 0 && p != background) window_ms = t;
    if (distance(p, target) <= tolerance) {
      image_ms = t;
      break;
    }
    if (t > timeout_ms || waitpid(child, NULL, WNOHANG) == child) break;
    sleep_ms(1);
  }
  if (stamp) printf("spawn %.1f\n", t0);
  printf("window %.1f\nimage %.1f\n", window_ms, image_ms);

  if (image_ms >= 0 && idle_seconds > 0) {
    sleep_ms(1000);  // let the first frames settle
    const long long before = cpu_ticks(child);
    sleep_ms(idle_seconds * 1000);
    const long long after = cpu_ticks(child);
    if (before >= 0 && after >= 0)
      printf("idle_cpu_percent %.2f\n", 100.0 * (double)(after - before) / (double)sysconf(_SC_CLK_TCK) / idle_seconds);
  }

  if (image_ms >= 0 && hover_rounds > 0) {
    // The left arrow's box is centred 54 points from the left edge, on the vertical middle; a point
    // inside its circle but off the chevron changes look when the pointer enters the box.
    const int ax = 54 + 16, ay = cy;
    const int inside_x = 54, outside_x = cx / 2;
    warp(d, root, outside_x, cy + 37);
    sleep_ms(300);
    for (int i = 0; i < hover_rounds; ++i) {
      const int x = i % 2 == 0 ? inside_x : outside_x;
      const int y = i % 2 == 0 ? cy : cy + 37 + (i % 4);
      const unsigned long before = pixel_at(d, root, ax, ay);
      warp(d, root, x, y);
      printf("hover_ms %.2f\n", wait_for_change(d, root, ax, ay, before, 8, 1000));
      sleep_ms(50);
    }
  }
  fflush(stdout);

  end_group(child);
  XCloseDisplay(d);
  return image_ms >= 0 ? 0 : 1;
}

static int key_probe(int argc, char** argv) {
  if (argc < 10 || (argc - 4) % 3 != 0) {
    fprintf(stderr, "usage: screen_probe keys ROUNDS PAUSE_MS TOLERANCE R G B [R G B ...]\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const double pause_ms = atof(argv[2]);
  const int tolerance = atoi(argv[3]);
  const int colours = (argc - 4) / 3;
  int(*rgb)[3] = calloc((size_t)colours, sizeof *rgb);
  for (int i = 0; i < colours; ++i)
    for (int k = 0; k < 3; ++k) rgb[i][k] = atoi(argv[4 + 3 * i + k]);

  Display* d = open_display();
  if (!d) {
    free(rgb);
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
      if (distance(pixel_at(d, root, cx, cy), rgb_pixel(want)) <= tolerance) {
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

static int trace_probe(int argc, char** argv) {
  int split = 2;
  while (split < argc && strcmp(argv[split], "--") != 0) ++split;
  const int points = (split - 2) / 2;
  if (split >= argc - 1 || points < 1 || (split - 2) % 2 != 0) {
    fprintf(stderr, "usage: screen_probe trace DURATION_MS X Y [X Y ...] -- PROGRAM ARGS...\n");
    return 2;
  }
  const double duration_ms = atof(argv[1]);
  Display* d = open_display();
  if (!d) return 2;
  const Window root = DefaultRootWindow(d);
  int* xy = calloc((size_t)points * 2, sizeof *xy);
  unsigned long* last = calloc((size_t)points, sizeof *last);
  for (int i = 0; i < points * 2; ++i) xy[i] = atoi(argv[2 + i]);
  for (int i = 0; i < points; ++i) {
    last[i] = pixel_at(d, root, xy[2 * i], xy[2 * i + 1]);
    printf("0 %d %d %06lx\n", xy[2 * i], xy[2 * i + 1], last[i]);
  }
  const double t0 = now_ms();
  const pid_t child = spawn_group(argv + split + 1);
  if (child < 0) return 2;
  while (now_ms() - t0 < duration_ms) {
    for (int i = 0; i < points; ++i) {
      const unsigned long p = pixel_at(d, root, xy[2 * i], xy[2 * i + 1]);
      if (p != last[i]) printf("%.1f %d %d %06lx\n", now_ms() - t0, xy[2 * i], xy[2 * i + 1], p);
      last[i] = p;
    }
    sleep_ms(0.5);
  }
  fflush(stdout);
  end_group(child);
  XCloseDisplay(d);
  free(xy);
  free(last);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "spawn") == 0) return spawn_probe(argc - 1, argv + 1);
  if (argc >= 2 && strcmp(argv[1], "keys") == 0) return key_probe(argc - 1, argv + 1);
  if (argc >= 2 && strcmp(argv[1], "trace") == 0) return trace_probe(argc - 1, argv + 1);
  fprintf(stderr, "usage: screen_probe spawn|keys|trace ...\n");
  return 2;
}
