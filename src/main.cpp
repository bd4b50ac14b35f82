#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto status = kavlo::apply_command_line_options(args, std::cout, std::cerr))
    return *status;
  // The window comes next; until it exists, start-up ends here.
  return 0;
}
