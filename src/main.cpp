#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "app.h"
#include "base/process_end.h"
#include "command_line.h"

int main(int argc, char** argv) {
  // glibc moves its mmap threshold up to the size of each large block freed (32 MB at most) and
  // its trim threshold to twice that: once the start-up atlas (4 MB) is freed, every arena keeps
  // up to 8 MB of freed memory resident. Fixed at that ceiling and at the default, blocks below
  // 32 MB still come from the arenas and are reused, and a free top of more than 128 kB goes back.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto status = kavlo::apply_command_line_options(args, std::cout, std::cerr)) return *status;
  // The window is closed and what had to be saved is saved: the loaders may still be working.
  kavlo::end_process(kavlo::run_app(args));
}
