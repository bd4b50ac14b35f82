#include <iostream>
#include <string>
#include <vector>

#include "app.h"
#include "base/process_end.h"
#include "command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto status = kavlo::apply_command_line_options(args, std::cout, std::cerr))
    return *status;
  // The window is closed and what had to be saved is saved: the loaders may still be working.
  kavlo::end_process(kavlo::run_app(args));
}
