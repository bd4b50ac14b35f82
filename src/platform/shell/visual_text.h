#pragma once
// Texts in the order they are drawn. Each line is a paragraph of its own whose direction is that
// of its first strong letter (left to right when it has none); its characters come out in visual
// order, left to right on screen, with Arabic letters in their joining forms (the presentation
// forms the fonts carry) and brackets mirrored in right-to-left runs.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavlo::shell {

// Whether a text holds anything that reordering or joining changes.
bool needs_visual_order(std::u32string_view logical);

// Where a line wraps: given the rest of a paragraph, joined but still in logical order, how many of
// its characters go on the line. At least one always does.
using LineWrap = std::function<std::size_t(std::u32string_view joined)>;

// `logical` as drawn, its lines separated by line feeds. With `wrap`, a paragraph is broken into
// lines in logical order (the blanks at a break start no line), and then each line is reordered.
std::u32string visual_order(std::u32string_view logical, const LineWrap& wrap = {});

// Every character `c` may be drawn as, whatever stands beside it: itself, its mirror image, and for
// a letter that joins its joining forms and the ligatures it begins.
std::u32string drawn_forms(char32_t c);

}  // namespace kavlo::shell
