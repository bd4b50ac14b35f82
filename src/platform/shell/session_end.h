#pragma once
// The ends of a session the window never sees as a close: a signal (SIGTERM, SIGHUP, SIGINT) and
// the loss of the display connection, as when the user logs out and the X server goes away.
namespace kavlo {
class ShellApp;
}

namespace kavlo::shell {

// While it lives, a signal becomes a close request of the window (the app saves as on any
// close), and a lost display makes the app save its state, then ends the process with status 1:
// Xlib allows no way back into the display. A hang-up ignored when the program started (nohup)
// stays ignored. Made on the UI thread once the window exists; one at a time.
class SessionEnd {
 public:
  explicit SessionEnd(ShellApp& app);
  ~SessionEnd();
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;
  // A toolkit opened later (the file dialogs') puts its own display handler in, which ends the
  // process without saving: ours is put back after every frame.
  void keep_handler() const;
};

}  // namespace kavlo::shell
