/*
 * Runs a program in a forked child whose input is /dev/null and whose output and error go to files
 * in a temporary folder, then reads those files back once the child has ended. The child's
 * environment is this process's, with the map's names replaced or, for empty values, dropped.
 * private_environment builds such a map into a given folder.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace kavlo {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps each entry whose name, the text before its first '=', is not in `env`, then adds the map's
// non-empty values. E.g. env {HOME: "/t", TZ: ""} drops both old entries and adds only HOME=/t.
std::vector<std::string> changed_environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) out.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into the strings' own buffers, so `texts` must outlive them unchanged; the
// trailing null ends the array as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  TempDir capture;
  const std::string out_path = (capture.path() / "out").string();
  const std::string err_path = (capture.path() / "err").string();
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = changed_environment(env);
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(environment);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult result;
  // A child ended by a signal gives -1; 127 is what the child exits with when a file cannot be
  // opened or execve fails.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace kavlo

namespace kavlo {

std::map<std::string, std::string> private_environment(const std::filesystem::path& folder) {
  const std::filesystem::path runtime = folder / "runtime";
  std::error_code ignored;
  std::filesystem::create_directories(runtime, ignored);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
  return {{"HOME", folder.string()},
          {"XDG_CONFIG_HOME", (folder / ".config").string()},
          {"XDG_DATA_HOME", (folder / ".local" / "share").string()},
          {"XDG_CACHE_HOME", (folder / ".cache").string()},
          {"XDG_STATE_HOME", (folder / ".local" / "state").string()},
          {"XDG_RUNTIME_DIR", runtime.string()}};
}

}  // namespace kavlo
