/*
 * Checks the UTF-8 helpers against tables of byte strings. is_valid_utf8 judges a whole string,
 * to_valid_utf8 swaps ill-formed parts for the replacement sequence, and decode_utf8 yields code
 * points. The last two must agree on how many replacements an ill-formed run produces. Every
 * failure prints the quoted input.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace kavlo {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsTheRest) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // Covers the empty string, sequences of one to four bytes, and each kind of ill-formed input: a
  // bad lead byte, truncation, an overlong form, a surrogate, a value out of range and a stray
  // continuation byte.
  const Case cases[] = {
      {"", true},
      {"photo.jpg", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x98\x85", true},       // three bytes
      {"\xf0\x9f\x92\xbe", true},   // four bytes
      {"\xff", false},              // never a lead byte
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"a\x80", false},             // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(ToValidUtf8, ReplacesEachIllFormedSequenceOnce) {
  struct Case {
    std::string_view text, expected;
  };
  // A cut-off lead byte together with the continuation bytes it did get counts as one sequence, so
  // it is replaced once. Where the lead byte can start no valid sequence, as for the surrogate and
  // overlong cases, each byte is replaced on its own.
  const Case cases[] = {
      {"caf\xc3\xa9 \xf0\x9f\x92\xbe", "caf\xc3\xa9 \xf0\x9f\x92\xbe"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xe2\x98.jpg", "\xef\xbf\xbd.jpg"},  // a cut-off sequence is one
      {"\xf0\x9f\x92", "\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: no valid start
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc3(", "\xef\xbf\xbd("},
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(DecodeUtf8, GivesCodePointsAndOneReplacementPerIllFormedSequence) {
  struct Case {
    std::string_view text;
    std::u32string expected;
  };
  // The same inputs decode to the same number of replacements as in to_valid_utf8. For example,
  // the truncated lead gives one U+FFFD and the overlong pair gives two.
  const Case cases[] = {
      {"", U""},
      {"a.jpg", U"a.jpg"},
      {"\xc3\x9c\xe5\x86\x99\xe2\x9c\x93", U"\u00DC\u5199\u2713"},
      {"\xf0\x9f\x92\xbe!", U"\U0001F4BE!"},
      {"\xe2\x98.jpg", U"\uFFFD.jpg"},
      {"\xc0\xaf", U"\uFFFD\uFFFD"},
      {"a\xff"
       "b",
       U"a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.text), c.expected) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace kavlo
