// The viewer's zoom steps: magnetic stops at 100 % and at fit, and the view reset.
#include <algorithm>
#include <cmath>

#include "viewer.h"

namespace kavlo {

namespace {

// Each step multiplies or divides the scale by this, so one step in from 1.0 gives 1.045.
constexpr float kStepFactor = 1.045f;
constexpr float kMaxZoom = 40.0f;
constexpr float kNearOneLow = 0.995f;
constexpr float kNearOneHigh = 1.005f;
constexpr float kAtOne = 0.002f;
// While the hold is active, steps are ignored for 350 ms. After that, each step adds at least 25
// and the hold lets go at 80, which takes four minimum steps (25, 50, 75, 100).
constexpr auto kHoldTime = std::chrono::milliseconds(350);
constexpr float kMinHoldAmount = 25.0f;
constexpr float kReleaseAmount = 80.0f;
constexpr float kToastSeconds = 0.6f;

struct StepResult {
  bool fit = false;
  float scale = 0.0f;
  const char* toast = nullptr;
};

// Snaps to exactly 1.0 when a step crosses 0.995 from below, but only for a picture larger than
// the view (fit below 0.995). Example: cur 0.98 gives t 1.0241, so the result is 1.0 with a toast.
StepResult step_in(float cur, float fit_factor) {
  const float t = cur * kStepFactor;
  if (t >= kMaxZoom) return {false, kMaxZoom, nullptr};
  if (fit_factor < kNearOneLow && cur < kNearOneLow && t >= kNearOneLow) return {false, 1.0f, "100%"};
  return {false, t, nullptr};
}

// The threshold is fitted plus 0.5 % (at least 0.001), and any scale at or below it becomes fit.
// Example: fitted 0.5 gives threshold 0.5025, and cur 0.52 gives t 0.4976, so the result is fit
// with "Fit to Screen".
StepResult step_out(float cur, float fit_factor, float fitted) {
  const float threshold = fitted + std::max(0.005f * fitted, 0.001f);
  if (cur <= threshold) return {true, fitted, nullptr};
  const float t = cur / kStepFactor;
  if (fit_factor < kNearOneLow) {
    if (cur > kNearOneHigh && t <= kNearOneHigh) return {false, 1.0f, "100%"};
    if (t <= threshold) return {true, fitted, "Fit to Screen"};
    return {false, t, nullptr};
  }
  // The picture fits at 1.0 or within 0.5 % below it, so landing on fit is announced as 100 %.
  if (t <= threshold) return {true, fitted, "100%"};
  return {false, t, nullptr};
}

}  // namespace

void Viewer::reset_view() {
  zoom = 1.0f;
  pan = ImVec2(0.0f, 0.0f);
  fit = true;
}

void Viewer::reset_hold() {
  hold_active = false;
  hold_since.reset();
  hold_scroll = 0.0f;
}

void Viewer::zoom_step(bool zoom_in, const Rect& view, float pic_w, float pic_h, std::optional<ImVec2> anchor,
                       float amount) {
  // Written as negations, so zero, negative and not-a-number sizes all leave the view unchanged.
  if (!(pic_w > 0.0f) || !(pic_h > 0.0f)) return;
  const float fit_factor = std::min(view.width() / pic_w, view.height() / pic_h);
  const float fitted = std::min(fit_factor, 1.0f);
  const float cur = fit ? fitted : zoom;

  if (hold_active) {
    if (hold_since) {
      const auto now = Clock::now();
      const auto held = now > *hold_since ? now - *hold_since : Clock::duration::zero();
      if (std::chrono::duration_cast<std::chrono::milliseconds>(held) < kHoldTime) return;
    }
    float acc = 0.0f;
    if (zoom_in == hold_zoom_in) {
      acc = hold_scroll;
    } else {
      hold_zoom_in = zoom_in;
    }
    acc += std::max(amount, kMinHoldAmount);
    hold_scroll = acc;
    if (acc < kReleaseAmount) return;
    reset_hold();
  }

  const StepResult r = zoom_in ? step_in(cur, fit_factor) : step_out(cur, fit_factor, fitted);
  if (r.toast) show_status(r.toast, kToastSeconds);

  // A step that lands on 1.0 from elsewhere starts the hold. A step that lands away from 1.0 ends
  // it.
  if (std::abs(r.scale - 1.0f) < kAtOne && std::abs(cur - 1.0f) >= kAtOne) {
    hold_active = true;
    hold_since = Clock::now();
    hold_scroll = 0.0f;
    hold_zoom_in = zoom_in;
  } else if (std::abs(r.scale - 1.0f) >= kAtOne) {
    hold_active = false;
  }

  if (r.fit) {
    fit = true;
    zoom = fitted;
    pan = ImVec2(0.0f, 0.0f);
    return;
  }
  // The pan keeps the picture point under the anchor still. With the anchor at the centre and no
  // pan, the pan stays 0 for any ratio.
  const float ratio = cur > 0.0f ? r.scale / cur : 1.0f;
  const ImVec2 centre = view.center();
  const ImVec2 old_centre = fit ? centre : ImVec2(centre.x + pan.x, centre.y + pan.y);
  const ImVec2 a = anchor.value_or(centre);
  pan = ImVec2((a.x - centre.x) - ratio * (a.x - old_centre.x), (a.y - centre.y) - ratio * (a.y - old_centre.y));
  fit = false;
  zoom = r.scale;
}

}  // namespace kavlo
