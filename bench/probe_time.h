// Timing helpers shared by the screen probes.
#pragma once
#include <errno.h>
#include <time.h>

static inline double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Splits ms into seconds and nanoseconds (1500.5 gives 1 s, 500500000 ns), and sleeps the
// remainder again after a signal.
static inline void sleep_ms(double ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}
