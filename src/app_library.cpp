// The program proper, a shared library that the executable (main.cpp) loads while the start-up
// photo's first look is already being decoded.
#include <iostream>

#include "app.h"
#include "app_library.h"
#include "base/process_end.h"
#include "command_line.h"

extern "C" [[gnu::visibility("default")]] int kavlo_app_main(const std::vector<std::string>& args,
                                                             std::shared_ptr<kavlo::FirstLook> first_look,
                                                             kavlo::EarlyStart early_start) {
  if (const auto status = kavlo::apply_command_line_options(args, std::cout, std::cerr)) return *status;
  // The window is closed and what had to be saved is saved: the loaders may still be working.
  kavlo::end_process(kavlo::run_app(args, std::move(first_look), std::move(early_start)));
}
