#pragma once
// The fonts of the views: a proportional face (regular, strong, italic) and a monospace face,
// baked at the sizes the views use, with the symbol glyphs of their texts merged in. The atlas is
// shared by every toolkit context (the window's and the test ones); it starts with the texts'
// characters and grows by rebuilds (font_updates.h).
#include <imgui.h>

#include <string>
#include <string_view>

namespace kavlo {

enum class FontFace { Proportional, Strong, Italic, Monospace };

// The size of the toolkit's default font (text drawn without choosing one).
inline constexpr float kDefaultFontSize = 14.0f;

// The font of `face` baked nearest to `size` points (exact for the sizes the views use). Drawing
// functions that take a size (ImDrawList::AddText) scale it to any size.
ImFont* font(FontFace face, float size);

// Starts building the process-wide atlas in the background; the functions here wait for it.
void prepare_fonts();

// The process-wide atlas, built on first use.
ImFontAtlas& shared_font_atlas();

// Symbols above U+FFFF have no 16-bit glyph code: texts carrying them must pass through here
// before the toolkit draws or measures them. Maps the known ones to their private-use stand-ins
// (other characters unchanged). Use it on every text that may hold such a symbol.
std::string display_text(std::string_view utf8);

// Pushes a font for the widgets of a scope.
class ScopedFont {
 public:
  ScopedFont(FontFace face, float size) { ImGui::PushFont(font(face, size)); }
  ~ScopedFont() { ImGui::PopFont(); }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;
};

}  // namespace kavlo
