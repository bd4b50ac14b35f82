/*
 * Tests the config text helpers: trimming that finds white space by decoded character rather than
 * by byte, strict decimal parsing into fixed-width integers, and line splitting that keeps
 * carriage returns.
 */
#include "base/config_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kavlo::config_text {
namespace {

TEST(Trim, RemovesEveryUnicodeWhiteSpaceCharacterAtTheEnds) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                             0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Encodes one code point as UTF-8. Three branches suffice because every entry is below 0x10000;
  // for example, 0xA0 becomes C2 A0 and 0x3000 becomes E3 80 80.
  const auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  // Two copies in front check that a run is stripped. The lone 0xA0 byte below is the tail of
  // U+00A0's encoding, so trim must decode sequences rather than test single bytes.
  for (const char32_t c : spaces) {
    const std::string space = utf8(c);
    EXPECT_EQ(trim(space + space + "a b" + space), "a b") << std::hex << static_cast<uint32_t>(c);
  }
  // Zero-width space, byte-order mark and a lone continuation byte are no white space.
  for (const std::string other : {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xA0"})
    EXPECT_EQ(trim(" " + other + "a" + other + " "), other + "a" + other);
  EXPECT_EQ(trim(" \t "), "");
}

TEST(ParseDecimal, SignsDigitsAndRanges) {
  EXPECT_EQ(parse_decimal<int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_decimal<int32_t>("+2147483647"), INT32_MAX);
  EXPECT_EQ(parse_decimal<int32_t>("-0"), 0);
  // Any number of leading zeros is accepted, so the digit count alone does not decide overflow.
  EXPECT_EQ(parse_decimal<int32_t>("00000000000000000000000000012"), 12);
  EXPECT_EQ(parse_decimal<uint32_t>("4294967295"), UINT32_MAX);
  EXPECT_EQ(parse_decimal<uint64_t>("18446744073709551615"), UINT64_MAX);
  // At most one sign, directly before the digits, is accepted; values one past either int32 limit
  // are refused.
  for (const char* bad : {"", "+", "-", "+-1", "-+1", " 1", "1 ", "1_000", "0x1", "1e3", "2147483648", "-2147483649",
                          "99999999999999999999999"})
    EXPECT_EQ(parse_decimal<int32_t>(bad), std::nullopt) << bad;
  // Unsigned types refuse even minus zero, which the signed parse above takes as 0.
  for (const char* bad : {"-0", "-1", "4294967296"}) EXPECT_EQ(parse_decimal<uint32_t>(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_decimal<uint64_t>("18446744073709551616"), std::nullopt);
}

TEST(SplitLines, AtLineFeedsWithTheLastLineCounted) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  // Only line feeds split, so a carriage return stays at the end of its line.
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (Lines{"a\r", "b", "", "c"}));
  // A final line feed ends the last line without adding an empty one.
  EXPECT_EQ(split_lines("a\n"), Lines{"a"});
}

}  // namespace
}  // namespace kavlo::config_text
