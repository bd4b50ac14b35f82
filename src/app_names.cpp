// File names as text and their case-insensitive comparison.
#include "app.h"
#include "utf8.h"

namespace kavlo {

// Gives nullopt for a path without a filename (such as one ending in a separator), for "." and
// "..", and for names that are not valid UTF-8.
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

// Folds only A to Z, so bytes of multi-byte UTF-8 must match exactly. Strings of different lengths
// are unequal at once.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace kavlo
