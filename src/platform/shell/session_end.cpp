#include "platform/shell/session_end.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/named_thread.h"
#include "base/process_end.h"
#include "platform/shell.h"

namespace kavlo::shell {
namespace {

std::atomic<ShellApp*> g_app{nullptr};
std::thread::id g_ui_thread;
sem_t g_signalled;

// Only what is safe in a signal handler: the watcher does the rest.
void on_signal(int) {
  const int saved = errno;
  sem_post(&g_signalled);
  errno = saved;
}

void watch_signals() {
  for (;;) {
    while (sem_wait(&g_signalled) != 0) {
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
}

void install_signal_handlers() {
  if (sem_init(&g_signalled, 0, 0) != 0) return;
  if (!spawn_named_thread("kavlo-signal-watch", watch_signals)) return;
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old {};
    sigaction(number, nullptr, &old);
    if (number == SIGHUP && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
  }
}

// Xlib calls this on the thread that found the connection broken and ends the process when it
// returns. The app's state is the UI thread's: another thread (the early picture's painter)
// ends the process as it is, before the app has anything of the user's to save.
int on_display_lost(Display*) {
  if (std::this_thread::get_id() == g_ui_thread) {
    if (ShellApp* app = g_app.exchange(nullptr)) app->save_state();
  }
  std::fputs("kavlo: the connection to the display was lost\n", stderr);
  end_process(1);
}

}  // namespace

SessionEnd::SessionEnd(ShellApp& app) {
  g_ui_thread = std::this_thread::get_id();
  g_app = &app;
  static std::once_flag signals;
  std::call_once(signals, install_signal_handlers);
  keep_handler();
}

SessionEnd::~SessionEnd() { g_app = nullptr; }

void SessionEnd::keep_handler() const { XSetIOErrorHandler(on_display_lost); }

}  // namespace kavlo::shell
