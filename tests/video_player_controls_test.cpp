#include <gtest/gtest.h>

#include <limits>

#include "video_player.h"

namespace kavlo {
namespace {

TEST(FormatDuration, Texts) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "00:00"},
      {0.49, "00:00"},
      {0.5, "00:01"},  // half away from zero
      {59.5, "01:00"},
      {61, "01:01"},
      {3599.4, "59:59"},
      {3599.5, "01:00:00"},  // rounding carries into the hour form
      {3661, "01:01:01"},
      {36000, "10:00:00"},
      {360000, "100:00:00"},  // hours are not cut to two digits
      {-0.4, "00:00"},
      {-1, "00:00"},
      {kInf, "00:00"},
      {-kInf, "00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(FormatDuration, HugeFiniteValueSaturatesInsteadOfOverflowing) {
  EXPECT_EQ(format_duration(1e300), "5124095576030431:00:15");
}

}  // namespace
}  // namespace kavlo
