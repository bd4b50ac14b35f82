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
// Texts are also put in the order they are drawn, with the joining forms of their script: each
// line a paragraph of its own in the direction of its first strong letter (platform/shell/
// visual_text.h). A text cut short is cut before it goes through here, so that it keeps its
// logical start.
std::string display_text(std::string_view utf8);
// The same, broken into lines no wider than `wrap_width` in `font` at `size`: broken in logical
// order, then each line reordered. Drawn without wrapping, the lines stay as broken here.
std::string display_text(std::string_view utf8, ImFont* font, float size, float wrap_width);

// Pushes a font for the widgets of a scope.
class ScopedFont {
 public:
  ScopedFont(FontFace face, float size) { ImGui::PushFont(font(face, size)); }
  ~ScopedFont() { ImGui::PopFont(); }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;
};

}  // namespace kavlo
