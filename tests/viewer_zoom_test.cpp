/*
 * Drives Viewer::zoom_step and the status toast directly, without a shell, on a 1000 x 500 view.
 * zoom_step multiplies or divides the zoom by 1.045 and keeps the point under the anchor, or the
 * view centre, in place. It falls back into fit below the fit zoom and snaps onto 100% with a
 * toast and a hold. While the hold is active, steps are swallowed until its waiting time has
 * passed and enough scroll has been collected in one direction.
 */
#include <gtest/gtest.h>

#include "viewer.h"

namespace kavlo {
namespace {

// A 1000 x 500 view: a 2000 x 1000 picture fits at 0.5, a 500 x 250 one at 2.
const Rect kView{ImVec2(0, 0), ImVec2(1000, 500)};
constexpr float kBigW = 2000, kBigH = 1000, kSmallW = 500, kSmallH = 250;

Viewer zoomed(float zoom) {
  Viewer v;
  // Leaving fit makes the given zoom the one that steps start from.
  v.fit = false;
  v.zoom = zoom;
  return v;
}

// A missing toast reads as an empty string, which the cases give for silent steps.
std::string toast_text(const Viewer& v) { return v.toast ? v.toast->text : ""; }

// Lets a running hold's waiting time pass.
void age_hold(Viewer& v) { v.hold_since = Clock::now() - std::chrono::milliseconds(400); }

struct SingleStep {
  const char* name;
  Viewer start;
  bool zoom_in;
  float pic_w, pic_h;
  float zoom;
  bool fit;
  const char* toast;
  bool hold;
};

TEST(ZoomStep, SingleStepsLandWhereExpected) {
  // Worked: 0.5 × 1.045 = 0.5225; 0.99 × 1.045 passes 1 and 1.04 / 1.045 drops below it, so both
  // snap onto 100%; 0.52 / 1.045 falls below the fit zoom of 0.5; and 39 × 1.045 is capped at 40.
  const SingleStep cases[] = {
      {"in from fit leaves fit", Viewer{}, true, kBigW, kBigH, 0.5225f, false, "", false},
      {"in snaps onto 100%", zoomed(0.99f), true, kBigW, kBigH, 1.0f, false, "100%", true},
      {"out snaps onto 100%", zoomed(1.04f), false, kBigW, kBigH, 1.0f, false, "100%", true},
      {"out below fit falls into fit", zoomed(0.52f), false, kBigW, kBigH, 0.5f, true, "Fit to Screen", false},
      {"out in fit stays silently", Viewer{}, false, kBigW, kBigH, 0.5f, true, "", false},
      {"small picture in passes 100% silently", Viewer{}, true, kSmallW, kSmallH, 1.045f, false, "", false},
      {"small picture out lands on fit at 100%", zoomed(1.045f), false, kSmallW, kSmallH, 1.0f, true, "100%", true},
      {"in stops at 40", zoomed(39.0f), true, kBigW, kBigH, 40.0f, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v = c.start;
    v.zoom_step(c.zoom_in, kView, c.pic_w, c.pic_h, std::nullopt, 45.0f);
    EXPECT_FLOAT_EQ(v.zoom, c.zoom);
    EXPECT_EQ(v.fit, c.fit);
    EXPECT_EQ(toast_text(v), c.toast);
    EXPECT_EQ(v.hold_active, c.hold);
  }
}

TEST(ZoomStep, PointUnderAnchorStaysPut) {
  Viewer v;  // fit mode: picture centred at 0.5
  const ImVec2 anchor(800, 100);
  // Picture coordinates (from its centre) of the point under the anchor before the step.
  const float before_x = (anchor.x - 500) / 0.5f, before_y = (anchor.y - 250) / 0.5f;
  // Before the step the point lies (800 - 500) / 0.5 = 600 and (100 - 250) / 0.5 = -300 from the
  // centre; the pan must change so that the same picture point stays under (800, 100) at the new
  // zoom.
  v.zoom_step(true, kView, kBigW, kBigH, anchor, 45.0f);
  const float after_x = (anchor.x - (500 + v.pan.x)) / v.zoom;
  const float after_y = (anchor.y - (250 + v.pan.y)) / v.zoom;
  EXPECT_NEAR(after_x, before_x, 1e-3);
  EXPECT_NEAR(after_y, before_y, 1e-3);
}

TEST(ZoomStep, WithoutAnchorZoomsAboutViewCentre) {
  Viewer v = zoomed(1.0f);
  v.pan = ImVec2(100, -40);
  // Without an anchor the pan scales with the zoom: 100 × 1.045 = 104.5 and -40 × 1.045 = -41.8.
  v.zoom_step(true, kView, kBigW, kBigH, std::nullopt, 45.0f);
  EXPECT_NEAR(v.pan.x, 104.5f, 1e-3);
  EXPECT_NEAR(v.pan.y, -41.8f, 1e-3);
}

TEST(ZoomStep, HoldSwallowsStepsUntilTimeAndTravelPass) {
  Viewer v = zoomed(0.99f);
  v.zoom_step(true, kView, kBigW, kBigH, ImVec2(500, 250), 10.0f);
  ASSERT_TRUE(v.hold_active);
  // A step inside the waiting time is dropped entirely: it is neither applied nor collected.
  v.zoom_step(true, kView, kBigW, kBigH, ImVec2(500, 250), 500.0f);  // within 350 ms
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);
  EXPECT_FLOAT_EQ(v.hold_scroll, 0.0f);

  age_hold(v);
  for (int i = 0; i < 3; ++i) {  // 10 counts as 25: 25, 50, 75
    v.zoom_step(true, kView, kBigW, kBigH, ImVec2(500, 250), 10.0f);
    EXPECT_FLOAT_EQ(v.zoom, 1.0f);
  }
  v.zoom_step(true, kView, kBigW, kBigH, ImVec2(500, 250), 10.0f);  // 100 releases
  EXPECT_FLOAT_EQ(v.zoom, 1.045f);
  EXPECT_FALSE(v.hold_active);
}

TEST(ZoomStep, KeyboardStepsReleaseHoldOnTheSecond) {
  Viewer v = zoomed(0.99f);
  v.zoom_step(true, kView, kBigW, kBigH, std::nullopt, 45.0f);
  age_hold(v);
  v.zoom_step(true, kView, kBigW, kBigH, std::nullopt, 45.0f);
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);
  v.zoom_step(true, kView, kBigW, kBigH, std::nullopt, 45.0f);
  EXPECT_FLOAT_EQ(v.zoom, 1.045f);
}

// Reversing keeps the hold but restarts the count from the new direction's amount; the next 45 out
// makes 90 and releases with one step out.
TEST(ZoomStep, ReversingDuringHoldRestartsCollection) {
  Viewer v = zoomed(0.99f);
  v.zoom_step(true, kView, kBigW, kBigH, std::nullopt, 45.0f);
  age_hold(v);
  v.zoom_step(true, kView, kBigW, kBigH, std::nullopt, 45.0f);   // collected 45 in
  v.zoom_step(false, kView, kBigW, kBigH, std::nullopt, 45.0f);  // restarts at 45 out
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);
  EXPECT_FALSE(v.hold_zoom_in);
  EXPECT_FLOAT_EQ(v.hold_scroll, 45.0f);
  v.zoom_step(false, kView, kBigW, kBigH, std::nullopt, 45.0f);  // 90 out releases
  EXPECT_NEAR(v.zoom, 1.0f / 1.045f, 1e-6);
}

TEST(ZoomStep, DegenerateSizesAreIgnored) {
  // A width or height that is zero or negative leaves the viewer unchanged.
  for (auto [w, h] : {std::pair{0.0f, 100.0f}, {100.0f, 0.0f}, {-5.0f, 10.0f}}) {
    Viewer v = zoomed(2.0f);
    v.zoom_step(true, kView, w, h, std::nullopt, 45.0f);
    EXPECT_FLOAT_EQ(v.zoom, 2.0f);
    EXPECT_FALSE(v.fit);
  }
  Viewer v;  // a view of zero size fits at 0: zooming out keeps fit mode
  v.zoom_step(false, Rect{}, kBigW, kBigH, std::nullopt, 45.0f);
  EXPECT_TRUE(v.fit);
  EXPECT_FLOAT_EQ(v.zoom, 0.0f);
}

TEST(StatusMessage, NewMessageReplacesOldAtFullDuration) {
  Viewer v;
  v.show_status("first", 3.0f);
  // Ages the first toast to near its end, to show that the second one gets its own full time from
  // now.
  v.toast->shown_at -= std::chrono::milliseconds(2900);
  v.show_status_string("second", 0.6f);
  ASSERT_TRUE(v.toast);
  EXPECT_EQ(v.toast->text, "second");
  EXPECT_FLOAT_EQ(v.toast->seconds, 0.6f);
  EXPECT_LT(seconds_since(v.toast->shown_at, Clock::now()), 0.5f);
}

}  // namespace
}  // namespace kavlo
