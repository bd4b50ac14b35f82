#include <iostream>
#include <string>
#include <vector>

#include "app.h"
#include "command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto status = kavlo::apply_command_line_options(args, std::cout, std::cerr))
    return *status;
  return kavlo::run_app(args);
}
