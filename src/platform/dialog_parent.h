#pragma once
// What a dialog of another toolkit needs of the window it opens over.
#include <functional>

namespace kavlo {

struct DialogParent {
  unsigned long x11 = 0;  // the X11 window to stay above; 0 without one (another display system, no window)
  // Called once the user has answered, while the dialog is still up.
  std::function<void()> answered = [] {};
};

}  // namespace kavlo
