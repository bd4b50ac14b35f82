#pragma once
// One toolkit frame, the same in the window and in the test context.
#include <functional>

#include "platform/shell.h"
#include "platform/shell/input.h"

namespace kavlo::shell {

// A toolkit context on the shared font atlas that stores nothing on disk.
ImGuiContext* create_toolkit_context();

// `input` comes with the modifiers, the keypad asterisk and the viewport filled in; the rest is
// taken from `collector`. Ends with the toolkit's draw data ready.
void run_frame(InputCollector& collector, FrameInput& input, ImVec2 display_size, UiContext ui,
               const std::function<void(Frame&)>& draw);

}  // namespace kavlo::shell
