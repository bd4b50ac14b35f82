// What the start-up opens, and how it first shows it: apart from the rest of the start-up, since
// the executable asks before the program's library is loaded.
#include <system_error>

#include "app.h"

namespace kavlo {

namespace {

// Gets its answer from std::filesystem::status, which follows symbolic links, so a link whose
// target is gone counts as absent. Any error, such as no permission, is reported as false rather
// than thrown.
bool exists_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// Strips every run of double quotes at either end, not matched pairs. For example, `""a"` gives
// `a`, inner quotes stay, and an argument made only of quotes gives an empty string.
std::string trim_quotes(const std::string& arg) {
  const auto first = arg.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const auto last = arg.find_last_not_of('"');
  return arg.substr(first, last - first + 1);
}

}  // namespace

// Index 0 is skipped as the program's own name, and arguments starting with '-' are passed over.
// The first remaining argument that names something existing wins.
std::optional<std::filesystem::path> choose_start_path(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with('-')) continue;
    std::string text = trim_quotes(args[i]);
    if (exists_following_links(text)) return std::filesystem::path(text);
    // On the second try, trailing backslashes are dropped, so `pics\\` is tried as `pics`. An
    // argument made only of backslashes is emptied and fails the check.
    const auto last = text.find_last_not_of('\\');
    text.erase(last == std::string::npos ? 0 : last + 1);
    if (exists_following_links(text)) return std::filesystem::path(text);
  }
  return std::nullopt;
}

// A regular file always starts fullscreen. A folder starts fullscreen only when its saved folder
// config says Maximized. A missing path, a status error or any other kind of entry gives false.
bool wants_fullscreen_start(const std::optional<std::filesystem::path>& path) {
  if (!path) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(*path, ec);
  if (ec) return false;
  if (std::filesystem::is_regular_file(status)) return true;
  if (!std::filesystem::is_directory(status)) return false;
  const auto config = load_folder_config(*path);
  return config && config->view_mode == ViewMode::Maximized;
}

std::optional<Viewer> fitted_view_for(const std::filesystem::path& file) {
  Viewer view;
  // A bare file name has an empty parent, so the config of the current directory "." is read.
  const auto config = load_folder_config(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
  if (!config) return view;
  const std::string name = file.filename().string();
  const auto state = config->view_states.find(name);
  const bool zoomed = !config->fit_to_window && state != config->view_states.end() && !state->second.fit;
  // Returning nullopt here makes the start-up skip the early picture. That happens when the
  // starred filter is on, when the file has a rotation, or when the file is remembered with a
  // non-fit state while the folder is not fit-to-window.
  if (config->filter_starred || zoomed || config->rotations.contains(name)) return std::nullopt;
  view.fit_to_window = config->fit_to_window;
  return view;
}

}  // namespace kavlo
