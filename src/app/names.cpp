// File names as text.
#include "app.h"
#include "base/utf8.h"

namespace kavlo {

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = path.filename().string();
  if (name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

void ensure_name_glyphs(UiContext& ui, const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files)
    if (auto name = file_name_text(file)) ui.ensure_glyphs(*name);
}

}  // namespace kavlo
