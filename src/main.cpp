#include <string>
#include <vector>

#include "app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return kavlo::run_app(args);
}
