/*
 * Turns text in logical order into the order it is drawn, using FriBidi. `visual_order` splits the
 * text at line feeds and hands each line to `append_lines`. There `resolve` works out the line's
 * bidi types and embedding levels once, then joins and shapes its Arabic letters. The callback
 * then breaks that shaped paragraph into lines in logical order, and `reorder` turns each line
 * around in place using the paragraph's levels. `drawn_forms` passes single letters through
 * `visual_order`, beside tatweels and alefs, to gather every glyph the text may be drawn with.
 */
#include "platform/shell/visual_text.h"

#include <fribidi/fribidi.h>

#include <algorithm>
#include <vector>

namespace kavlo::shell {

namespace {

// The u32string buffers are handed to FriBidi through reinterpret_cast, so the two character types
// must be the same size.
static_assert(sizeof(FriBidiChar) == sizeof(char32_t));

constexpr char32_t kTatweel = 0x0640;  // joins on both sides: shows a letter's joining forms
constexpr char32_t kLam = 0x0644;
constexpr char32_t kAlefs[] = {0x0622, 0x0623, 0x0625, 0x0627};  // the letters lam makes a ligature with

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }

// One paragraph: resolved, joined and shaped, still in logical order.
struct Paragraph {
  std::u32string chars;
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiLevel> levels;
  FriBidiParType direction = FRIBIDI_PAR_LTR;
  bool reordered = false;  // false: left to right as it stands
};

Paragraph resolve(std::u32string_view line) {
  Paragraph p{std::u32string(line), {}, {}, FRIBIDI_PAR_LTR, false};
  // With no right-to-left letter the arrays stay empty and `reordered` stays false, so `reorder`
  // leaves every line as it is.
  if (!needs_visual_order(line)) return p;
  const auto n = FriBidiStrIndex(line.size());
  auto* chars = reinterpret_cast<FriBidiChar*>(p.chars.data());
  p.types.resize(line.size());
  fribidi_get_bidi_types(chars, n, p.types.data());
  std::vector<FriBidiBracketType> brackets(line.size());
  fribidi_get_bracket_types(chars, n, p.types.data(), brackets.data());
  p.levels.resize(line.size());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  // If this fails, the paragraph comes back unshaped with `reordered` false, and it is drawn in
  // logical order.
  if (!fribidi_get_par_embedding_levels_ex(p.types.data(), brackets.data(), n, &direction, p.levels.data())) return p;
  std::vector<FriBidiArabicProp> joining(line.size());
  fribidi_get_joining_types(chars, n, joining.data());
  fribidi_join_arabic(p.types.data(), n, p.levels.data(), joining.data());
  // Shaping rewrites `p.chars` in place. The loop below compacts chars, types and levels together,
  // so that index i still refers to the same character in all three.
  fribidi_shape(FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC, p.levels.data(), n, joining.data(), chars);
  // A ligature takes the place of its two letters: the filler left in the place of the first goes.
  size_t kept = 0;
  for (size_t i = 0; i < p.chars.size(); ++i) {
    if (p.chars[i] == FRIBIDI_CHAR_FILL) continue;
    p.chars[kept] = p.chars[i];
    p.types[kept] = p.types[i];
    p.levels[kept] = p.levels[i];
    ++kept;
  }
  p.chars.resize(kept);
  p.types.resize(kept);
  p.levels.resize(kept);
  p.direction = direction;
  p.reordered = true;
  return p;
}

// Characters [from, from + count) of the paragraph as one line, reordered in place.
void reorder(Paragraph& p, size_t from, size_t count) {
  // The levels belong to the whole paragraph; `from` tells FriBidi where this line's slice starts.
  if (!p.reordered || count == 0) return;
  const FriBidiLevel done =
      fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, p.types.data(), FriBidiStrIndex(count), FriBidiStrIndex(from),
                           p.direction, p.levels.data(), reinterpret_cast<FriBidiChar*>(p.chars.data()), nullptr);
  (void)done;  // fails only when out of memory: the line then stays in logical order
}

void append_lines(std::u32string& out, std::u32string_view line, const LineWrap& wrap) {
  Paragraph p = resolve(line);
  size_t from = 0;
  do {
    size_t count = p.chars.size() - from;
    // The clamp makes sure each pass moves forward. With 10 characters left, a wrap answer of 0
    // becomes 1 and an answer of 15 becomes 10.
    if (wrap && count > 0) count = std::clamp<size_t>(wrap(std::u32string_view(p.chars).substr(from)), 1, count);
    reorder(p, from, count);
    out.append(p.chars, from, count);
    from += count;
    while (from < p.chars.size() && is_blank(p.chars[from])) ++from;
    if (from < p.chars.size()) out += U'\n';
  } while (from < p.chars.size());
}

void add_new(std::u32string& forms, std::u32string_view drawn) {
  for (char32_t c : drawn)
    if (forms.find(c) == std::u32string::npos) forms += c;
}

}  // namespace

bool needs_visual_order(std::u32string_view logical) {
  return std::ranges::any_of(logical,
                             [](char32_t c) { return c >= 0x0590 && FRIBIDI_IS_RTL(fribidi_get_bidi_type(c)); });
}

std::u32string visual_order(std::u32string_view logical, const LineWrap& wrap) {
  std::u32string out;
  out.reserve(logical.size());
  for (size_t start = 0;;) {
    // find returns npos after the last break, and min turns that into the end. For "ab\ncd" the
    // first end is 2, the next start is 3, and the next end is 5, which returns.
    const size_t end = std::min(logical.find(U'\n', start), logical.size());
    append_lines(out, logical.substr(start, end - start), wrap);
    if (end == logical.size()) return out;
    out += U'\n';
    start = end + 1;
  }
}

std::u32string drawn_forms(char32_t c) {
  std::u32string forms(1, c);
  FriBidiChar mirrored = 0;
  if (fribidi_get_mirror_char(c, &mirrored)) add_new(forms, std::u32string(1, char32_t(mirrored)));
  const FriBidiJoiningType joining = fribidi_get_joining_type(c);
  if (!FRIBIDI_JOINS_RIGHT(joining) && !FRIBIDI_JOINS_LEFT(joining)) return forms;
  // These four contexts give the isolated form, the forms joined on one side or the other, and the
  // form joined on both sides.
  for (const std::u32string& context : {std::u32string{c}, std::u32string{kTatweel, c}, std::u32string{c, kTatweel},
                                        std::u32string{kTatweel, c, kTatweel}})
    add_new(forms, visual_order(context));
  // Lam followed by an alef becomes a ligature, both on its own and after a joining letter.
  if (c == kLam) {
    for (char32_t alef : kAlefs) {
      add_new(forms, visual_order(std::u32string{c, alef}));
      add_new(forms, visual_order(std::u32string{kTatweel, c, alef}));
    }
  }
  return forms;
}

}  // namespace kavlo::shell
