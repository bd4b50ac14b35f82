#include "platform/trash.h"

#include <gio/gio.h>

#include "platform/dynamic_library.h"

namespace kavlo::trash {
namespace {

// GIO and the object system under it are loaded when the first file is trashed: a viewer that
// deletes nothing never pays for them.
struct Gio {
  decltype(&::g_file_new_for_path) file_new_for_path;
  decltype(&::g_file_trash) file_trash;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_clear_error) clear_error;
};

[[nodiscard]] std::expected<Gio, std::string> open_gio() {
  return load_functions<Gio>("libgio-2.0.so.0", "trash not available", [](DynamicLibrary& l, Gio& g) {
    return l.bind("g_file_new_for_path", g.file_new_for_path) && l.bind("g_file_trash", g.file_trash) &&
           l.bind("g_object_unref", g.object_unref) && l.bind("g_clear_error", g.clear_error);
  });
}

// Loaded once, whichever thread trashes the first file.
const std::expected<Gio, std::string>& gio() {
  static const std::expected<Gio, std::string> loaded = open_gio();
  return loaded;
}

}  // namespace

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  const auto& g = gio();
  if (!g) return std::unexpected(g.error());
  GFile* file = g->file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool ok = g->file_trash(file, nullptr, &error);
  g->object_unref(file);
  if (ok) return {};
  std::string text = error ? error->message : "Unknown error";
  g->clear_error(&error);
  return std::unexpected(std::move(text));
}

}  // namespace kavlo::trash
