// Names and texts in the order they are drawn, with the joining forms of their script.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/utf8.h"
#include "platform/shell/fonts.h"
#include "platform/shell/headless.h"
#include "platform/shell/symbols.h"
#include "viewer.h"

namespace kavlo {
namespace {

// Code points written out, so that a failure shows which form or order is wrong.
std::u32string drawn(std::string_view text) { return decode_utf8(display_text(text)); }

std::string hex(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) out += fmt::format("{:04X} ", uint32_t(c));
  return out;
}

// The forms: sad, waw, reh, teh marbuta, alef, lam, ain, yeh with hamza, seen, meem, lam-alef.
TEST(DisplayText, LinesAreDrawnInVisualOrderWithJoinedLetters) {
  const struct {
    const char* text;
    std::u32string visual;
  } cases[] = {
      // Right to left from its first letter: ".jpg" comes first on screen; the letters join.
      {"صورة العائلة.jpg", U"jpg.\uFE94\uFEE0\uFE8B\uFE8E\uFECC\uFEDF\uFE8D \uFE93\uFEAD\uFEEE\uFEBB"},
      {"שלום עולם.png", U"png.םלוע םולש"},
      // Left to right from its first letter, the Arabic word reversed in place.
      {"Trip 2023 صورة.jpg", U"Trip 2023 \uFE93\uFEAD\uFEEE\uFEBB.jpg"},
      // Lam and alef make one ligature, in its final form after seen.
      {"سلام.jpg", U"jpg.\uFEE1\uFEFC\uFEB3"},
      // Brackets in a right-to-left run are mirrored.
      {"(صورة)", U"(\uFE93\uFEAD\uFEEE\uFEBB)"},
      // Each line a paragraph of its own.
      {"Deleted:\nصورة", U"Deleted:\n\uFE93\uFEAD\uFEEE\uFEBB"},
      {"photo (1).jpg", U"photo (1).jpg"},
      {"Größe × 2 – ½ …", U"Größe × 2 – ½ …"},
      {"", U""},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(drawn(c.text)), hex(c.visual)) << c.text;
}

class DrawnNames : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) shell_.ui().ensure_glyphs(name);
    shell_.settle_fonts();
  }
  static constexpr const char* kNames[] = {"صورة العائلة.jpg", "שלום עולם.png", "سلام عليكم.jpg", "Trip 2023 صورة.jpg"};
  HeadlessShell shell_;
};

float width_of(ImFont* f, float size, const std::string& shown) {
  return f->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, shown.c_str()).x;
}

// A cut name keeps its logical start: the text is cut first, then put in visual order.
TEST_F(DrawnNames, CutKeepsTheLogicalStart) {
  ImFont* f = font(FontFace::Strong, 13);
  const struct {
    const char* name;
    std::u32string visual;  // of the cut
  } cases[] = {
      {"صورة العائلة.jpg", U"\u2026\uFEDD\uFE8D \uFE93\uFEAD\uFEEE\uFEBB"},  // "صورة ال…"
      {"שלום עולם.png", U"\u2026ע םולש"},                                    // "שלום ע…"
      {"Trip 2023 صورة.jpg", U"Trip 2023 \uFEEE\uFEBB\u2026"},               // "Trip 2023 صو…"
  };
  for (const auto& c : cases) {
    std::string visual;
    for (char32_t ch : c.visual) shell::append_utf8(visual, ch);
    const std::string shown = cut_to_width(f, 13, c.name, width_of(f, 13, visual));
    EXPECT_EQ(hex(decode_utf8(shown)), hex(c.visual)) << c.name;
  }
}

// Lines are broken in logical order, then each is reordered: the first words come first.
TEST_F(DrawnNames, WrappedLinesFollowTheLogicalOrder) {
  ImFont* f = font(FontFace::Proportional, 16);
  const struct {
    const char* text;
    std::u32string visual;
  } cases[] = {
      {"صورة العائلة", U"\uFE93\uFEAD\uFEEE\uFEBB\n\uFE94\uFEE0\uFE8B\uFE8E\uFECC\uFEDF\uFE8D"},
      {"Deleted صورة العائلة", U"Deleted \uFE93\uFEAD\uFEEE\uFEBB\n\uFE94\uFEE0\uFE8B\uFE8E\uFECC\uFEDF\uFE8D"},
  };
  for (const auto& c : cases) {
    // Just too narrow for the whole text: the last word goes to a line of its own.
    const float wrap = width_of(f, 16, display_text(c.text)) - 1.0f;
    EXPECT_EQ(hex(decode_utf8(display_text(c.text, f, 16, wrap))), hex(c.visual)) << c.text;
  }
}

// Every form a name's letters take, whole or cut anywhere (as captions and the info bar cut
// them), is in the atlas once the name was asked for.
TEST_F(DrawnNames, EveryFormOfACutNameHasAGlyph) {
  for (const char* name : kNames) {
    const std::u32string chars = decode_utf8(name);
    for (size_t from = 0; from < chars.size(); ++from) {
      for (size_t to = from + 1; to <= chars.size(); ++to) {
        std::string part;
        for (char32_t c : chars.substr(from, to - from)) shell::append_utf8(part, c);
        for (FontFace face : {FontFace::Proportional, FontFace::Strong}) {
          for (char32_t c : drawn(part + "\u2026")) {
            ASSERT_NE(font(face, 13)->FindGlyphNoFallback(ImWchar(c)), nullptr)
                << name << ": U+" << std::hex << uint32_t(c) << " in " << part;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavlo
