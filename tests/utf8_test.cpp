#include <gtest/gtest.h>

#include "utf8.h"

namespace kavlo {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsTheRest) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"photo.jpg", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x98\x85", true},          // three bytes
      {"\xf0\x9f\x92\xbe", true},      // four bytes
      {"\xff", false},                 // never a lead byte
      {"\xc3", false},                 // cut short
      {"\xc0\xaf", false},             // overlong
      {"\xed\xa0\x80", false},         // surrogate
      {"\xf4\x90\x80\x80", false},     // past U+10FFFF
      {"a\x80", false},                // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace kavlo
