#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kavlo {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is the program's path) to its end, with this process's environment
// changed by `env` (an empty value removes the variable), no standard input, and its standard
// output and error captured.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// HOME and every per-user folder of the desktop (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_STATE_HOME, XDG_RUNTIME_DIR) inside `folder`, for a program run by a test: it then writes
// nothing of the user's.
std::map<std::string, std::string> private_environment(const std::filesystem::path& folder);

}  // namespace kavlo
