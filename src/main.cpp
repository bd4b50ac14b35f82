// The executable: it links little, so that it starts at once. It begins the start-up photo's first
// look and makes its window, then loads the program proper (app_library.cpp), whose libraries take
// far longer to load than the process took to start.
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app.h"
#include "app_library.h"
#include "base/named_thread.h"
#include "base/program_file.h"

namespace {

std::shared_ptr<kavlo::FirstLook> start_first_look(const std::optional<std::filesystem::path>& path) {
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return nullptr;
  return kavlo::FirstLook::start(*path, kavlo::spawn_named_thread);
}

// From the executable's own folder: never found through a search path.
kavlo::AppEntry load_app() {
  const auto self = kavlo::program_file();
  if (!self) {
    std::fprintf(stderr, "Error: cannot find the program's folder: %s\n", self.error().message().c_str());
    return nullptr;
  }
  const std::string library = (self->parent_path() / kavlo::kAppLibrary).string();
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  void* entry = handle ? dlsym(handle, kavlo::kAppEntry) : nullptr;
  if (!entry) std::fprintf(stderr, "Error: cannot load the program: %s\n", dlerror());
  return reinterpret_cast<kavlo::AppEntry>(entry);
}

}  // namespace

int main(int argc, char** argv) {
  // glibc moves its mmap threshold up to the size of each large block freed (32 MB at most) and
  // its trim threshold to twice that: once the start-up atlas (4 MB) is freed, every arena keeps
  // up to 8 MB of freed memory resident. Fixed at that ceiling and at the default, blocks below
  // 32 MB still come from the arenas and are reused, and a free top of more than 128 kB goes back.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
  const std::vector<std::string> args(argv, argv + argc);
  const auto path = kavlo::choose_start_path(args);
  auto first_look = start_first_look(path);
  // Command-line options print or register and end: they get no window.
  kavlo::EarlyStart early_start;
  if (std::none_of(args.begin() + 1, args.end(), [](const std::string& a) { return a.starts_with('-'); }))
    early_start = kavlo::open_photo_window(path, first_look.get());
  const kavlo::AppEntry app = load_app();
  return app ? app(args, std::move(first_look), std::move(early_start)) : 1;
}
