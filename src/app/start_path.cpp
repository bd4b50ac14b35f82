// The start-up file among the arguments: apart from the rest of the start-up, since the program's
// first thread asks for it before the rest of the program is loaded.
#include <system_error>

#include "app.h"

namespace kavlo {

namespace {

bool exists_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

std::string trim_quotes(const std::string& arg) {
  const auto first = arg.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const auto last = arg.find_last_not_of('"');
  return arg.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::filesystem::path> choose_start_path(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with('-')) continue;
    std::string text = trim_quotes(args[i]);
    if (exists_following_links(text)) return std::filesystem::path(text);
    const auto last = text.find_last_not_of('\\');
    text.erase(last == std::string::npos ? 0 : last + 1);
    if (exists_following_links(text)) return std::filesystem::path(text);
  }
  return std::nullopt;
}

}  // namespace kavlo
