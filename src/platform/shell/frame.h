#pragma once
// One toolkit frame, the same in the window and in the test context.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/shell.h"
#include "platform/shell/input.h"

namespace kavlo::shell {

// A toolkit context on the shared font atlas that stores nothing on disk, made current.
ImGuiContext* create_toolkit_context();
void destroy_toolkit_context(ImGuiContext* context);

// `input` comes with the modifiers, the keypad asterisk and the viewport filled in; the rest is
// taken from `collector`. Ends with the toolkit's draw data ready.
void run_frame(InputCollector& collector, FrameInput& input, ImVec2 display_size, UiContext ui,
               const std::function<void(Frame&)>& draw);

// Whether the window draws the next frame at once, without waiting for input, a request or a
// timer: while raw input waits, and once more after a frame that took input or sent window
// commands (an action is carried out after the views have drawn, and the toolkit shows some
// changes a frame late).
class FrameSchedule {
 public:
  explicit FrameSchedule(int first_frames) : settle_frames_(first_frames) {}
  bool next_due(bool took_input, bool sent_commands, bool input_queued) {
    if (took_input || sent_commands) settle_frames_ = std::max(settle_frames_, 1);
    const bool due = input_queued || settle_frames_ > 0;
    if (settle_frames_ > 0) --settle_frames_;
    return due;
  }

 private:
  int settle_frames_;
};

// What the last frame put on screen, to tell whether the next one would show the same: a frame
// that draws the same lists with the same textures need not be drawn and shown again.
class ShownFrame {
 public:
  // Whether `data` draws exactly what was last shown; remembers `data` as shown.
  bool same_as_shown(const ImDrawData& data);
  // The screen must be drawn again whatever comes (its contents are lost or a texture changed).
  void forget() { shown_.clear(); }

 private:
  std::vector<std::byte> shown_;
  std::vector<std::byte> next_;
};

}  // namespace kavlo::shell
