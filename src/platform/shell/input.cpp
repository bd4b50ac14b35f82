/*
 * Turns queued raw events into one frame's input. begin_frame drains the queue into a FrameInput,
 * stopping at a second change of the same button, and writes the pointer position, buttons,
 * smoothed wheel and modifiers into the toolkit's IO. end_frame, run after the toolkit's new
 * frame, copies back the button states the toolkit derived. The WheelSmoother keeps unspent wheel
 * points between frames.
 */
#include "platform/shell/input.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace kavlo::shell {

namespace {

float share_for(float dt) {
  // Frames after a long idle count as one slow frame, so the first share stays moderate.
  const float t = std::clamp(dt, 1.0f / 240.0f, 1.0f / 30.0f);
  // 1 - 0.1^(t/0.1) leaves 10 % after 0.1 s at any frame rate; at dt = 1/60 the share is about
  // 0.32, and after a long idle the clamp to 1/30 gives about 0.54.
  return 1.0f - std::pow(0.1f, t / 0.1f);
}

float take_axis(float& left, float share) {
  // A remainder under one point is handed out whole, so the parts sum exactly to the movement and
  // pending() turns false.
  if (std::fabs(left) < 1.0f) return std::exchange(left, 0.0f);
  const float part = left * share;
  left -= part;
  return part;
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

void WheelSmoother::add(ImVec2 points) {
  left_.x += points.x;
  left_.y += points.y;
}

ImVec2 WheelSmoother::take(float dt) {
  const float share = share_for(dt);
  return {take_axis(left_.x, share), take_axis(left_.y, share)};
}

void InputCollector::begin_frame(ImGuiIO& io, FrameInput& input, float dt) {
  // Which buttons have already changed in this frame's batch.
  bool changed[kPointerButtons] = {};
  took_input_ = false;
  // Every button defaults to the frame's modifiers; buttons changed in the loop overwrite theirs
  // with the modifiers held at the change.
  for (Modifiers& held : input.pointer.held_at_change) held = input.modifiers;
  while (!queue_.empty()) {
    RawEvent& event = queue_.front();
    if (auto* b = std::get_if<ButtonChanged>(&event)) {
      // The event stays at the front, so it and everything after it wait for the next frame in
      // order.
      if (changed[int(b->button)]) break;
      changed[int(b->button)] = true;
    }
    std::visit(Overload{
                   [&](KeyEvent& e) { input.events.emplace_back(std::move(e)); },
                   [&](TextEvent& e) { input.events.emplace_back(std::move(e)); },
                   [&](PointerMoved& e) { pos_ = e.pos; },
                   [&](PointerLeft&) { pos_.reset(); },
                   [&](ButtonChanged& e) {
                     down_[int(e.button)] = e.down;
                     input.pointer.held_at_change[int(e.button)] = e.held;
                   },
                   [&](WheelTurned& e) {
                     wheel_.add({e.notches.x * kPointsPerWheelNotch, e.notches.y * kPointsPerWheelNotch});
                   },
                   [&](FileDropped& e) { input.dropped_files.push_back(std::move(e.path)); },
               },
               event);
    queue_.pop_front();
    took_input_ = true;
  }

  input.dt = dt;
  input.scroll_delta = wheel_.take(dt);
  input.pointer.pos = pos_;
  // The delta is set only when both this and the last frame know the position, so it stays at its
  // default on the first frame and after the pointer leaves.
  if (pos_ && last_frame_pos_) input.pointer.delta = {pos_->x - last_frame_pos_->x, pos_->y - last_frame_pos_->y};
  last_frame_pos_ = pos_;

  // -FLT_MAX is the toolkit's value for a pointer that is not available.
  io.MousePos = pos_ ? *pos_ : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int i = 0; i < kPointerButtons; ++i) io.MouseDown[i] = down_[i];
  // The smoothed points go back to notches, the unit the toolkit expects.
  io.MouseWheel = input.scroll_delta.y / kPointsPerWheelNotch;
  io.MouseWheelH = input.scroll_delta.x / kPointsPerWheelNotch;
  io.KeyCtrl = input.modifiers.ctrl;
  io.KeyShift = input.modifiers.shift;
  io.KeyAlt = input.modifiers.alt;
}

void InputCollector::end_frame(const ImGuiIO& io, FrameInput& input) {
  const float threshold_sqr = io.MouseDragThreshold * io.MouseDragThreshold;
  PointerInput& p = input.pointer;
  for (int i = 0; i < kPointerButtons; ++i) {
    p.down[i] = io.MouseDown[i];
    p.pressed[i] = io.MouseClicked[i];
    p.released[i] = io.MouseReleased[i];
    // Released without having dragged past the threshold; with a threshold of 6, the squared
    // distance must stay under 36.
    p.clicked[i] = io.MouseReleased[i] && io.MouseDragMaxDistanceSqr[i] < threshold_sqr;
    p.double_clicked[i] = io.MouseDoubleClicked[i];
  }
}

}  // namespace kavlo::shell
