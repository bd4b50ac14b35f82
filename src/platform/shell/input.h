#pragma once
// Turns the window's raw input into the input of one frame, for the window and the test context
// alike: it queues the raw events, takes those of one frame, smooths the wheel and feeds the
// toolkit's mouse state.
#include <deque>
#include <filesystem>
#include <optional>
#include <variant>

#include "platform/shell.h"

namespace kavlo::shell {

struct PointerMoved {
  ImVec2 pos;
};
struct PointerLeft {};
struct ButtonChanged {
  PointerButton button;
  bool down;
  Modifiers held;  // at this change
};
struct WheelTurned {
  ImVec2 notches;
};  // y positive away from the user, x positive to the right
struct FileDropped {
  std::filesystem::path path;
};

using RawEvent = std::variant<KeyEvent, TextEvent, PointerMoved, PointerLeft, ButtonChanged, WheelTurned, FileDropped>;

// Spreads wheel movement over frames: each frame takes a share of what is left that reaches 90 %
// in 0.1 s; a remainder under one point is given at once, so the parts add up to the movement.
class WheelSmoother {
 public:
  void add(ImVec2 points);
  ImVec2 take(float dt);
  bool pending() const { return left_.x != 0 || left_.y != 0; }

 private:
  ImVec2 left_{0, 0};
};

class InputCollector {
 public:
  void push(RawEvent event) { queue_.push_back(std::move(event)); }
  // The modifiers held as of the latest raw event, for the button changes that follow it.
  void note_modifiers(Modifiers held) { held_ = held; }
  Modifiers modifiers() const { return held_; }
  // Raw events wait for a frame (a deferred button change): another frame is due at once.
  bool queued() const { return !queue_.empty(); }
  // Wheel movement is still being spread over the coming frames.
  bool smoothing() const { return wheel_.pending(); }
  // The last frame took raw events: what they changed shows in the frame after it.
  bool took_input() const { return took_input_; }

  // Before the toolkit's new frame: takes the events of one frame into `input` (keys, text, drops,
  // wheel) and sets the toolkit's mouse position, buttons and wheel. A second change of a button
  // already changed in this frame stays queued for the next frame, so no click is lost.
  void begin_frame(ImGuiIO& io, FrameInput& input, float dt);
  // After the toolkit's new frame: the pointer state as the toolkit saw it.
  void end_frame(const ImGuiIO& io, FrameInput& input);

 private:
  std::deque<RawEvent> queue_;
  WheelSmoother wheel_;
  std::optional<ImVec2> pos_;
  std::optional<ImVec2> last_frame_pos_;
  bool down_[kPointerButtons] = {};
  bool took_input_ = false;
  Modifiers held_;
};

}  // namespace kavlo::shell
