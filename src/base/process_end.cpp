#include "base/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kavlo {

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // Skipping the exit handlers would skip the leak check too.
  if (__lsan_do_recoverable_leak_check() != 0 && status == 0) status = 1;
#endif
  std::_Exit(status);
}

}  // namespace kavlo
