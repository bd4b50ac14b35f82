#include "platform/trash.h"

#include <gio/gio.h>

namespace kavlo::trash {

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string text = error ? error->message : "Unknown error";
  g_clear_error(&error);
  return std::unexpected(std::move(text));
}

}  // namespace kavlo::trash
