// Frame counter for the benches: counts the screen updates of the X server while a command runs.
//
//   damage_probe -- PROGRAM ARGS...
//
// Watches the root window with the X Damage extension, one report per update that follows the
// last one taken, runs PROGRAM (for example xdotool sending wheel clicks) to its end, then keeps
// counting until the screen has not changed for a second. Prints "frames N", "seconds S" (from
// the start of PROGRAM to the last update) and "fps F".
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "probe_time.h"

int main(int argc, char** argv) {
  if (argc < 3 || strcmp(argv[1], "--") != 0) {
    fprintf(stderr, "usage: damage_probe -- PROGRAM ARGS...\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "damage_probe: cannot open the display\n");
    return 2;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) {
    fprintf(stderr, "damage_probe: no Damage extension\n");
    return 2;
  }
  const Window root = DefaultRootWindow(d);
  const Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
  XSync(d, False);
  while (XPending(d)) {  // what was drawn before the start does not count
    XEvent e;
    XNextEvent(d, &e);
  }
  XDamageSubtract(d, damage, None, None);
  XSync(d, False);

  const double t0 = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  long frames = 0;
  double last = t0, ended = -1;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event_base + XDamageNotify) {
        ++frames;
        last = now_ms();
        XDamageSubtract(d, damage, None, None);
      }
    }
    if (ended < 0 && waitpid(child, NULL, WNOHANG) == child) ended = now_ms();
    if (ended >= 0 && now_ms() - (last > ended ? last : ended) > 1000) break;
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 5);
  }
  const double seconds = (last - t0) / 1000;
  printf("frames %ld\nseconds %.2f\nfps %.1f\n", frames, seconds, seconds > 0 ? frames / seconds : 0);
  XCloseDisplay(d);
  return 0;
}
