#pragma once
// One toolkit frame, the same in the window and in the test context.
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
