// The glyphs of the file names on screen.
#include "app.h"

namespace kavlo {

void ensure_name_glyphs(UiContext& ui, const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files)
    if (auto name = file_name_text(file)) ui.ensure_glyphs(*name);
}

}  // namespace kavlo
