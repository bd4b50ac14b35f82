// The early window. Made by a connection other than SDL's, it needs two things SDL does not do
// for a window it adopts: SDL's connection must select the window's input, and what the window
// manager and other programs send to "the client that made the window" (the close request, pings,
// focus offers, drag and drop, the data of a drop) arrives on this connection, so a thread of
// its own hands it on to SDL. The connection is xcb's: a broken one is only reported, so the
// relay never meets the end of a session before the UI thread does (Xlib's handler would end
// the process from the relay's thread, before the app has saved).
#include "platform/shell/early_window.h"

#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "base/program_file.h"
#include "platform/shell.h"

namespace kavlo::shell {

namespace {

// Only one client may select button presses on a window: sent with this mask, an event reaches
// SDL's connection and no other.
constexpr uint32_t kToSdlOnly = XCB_EVENT_MASK_BUTTON_PRESS;
// How long SDL waits for the window manager to map the window before it takes the window over.
constexpr auto kMapWait = std::chrono::seconds(2);

enum AtomName {
  kWmProtocols,
  kWmDeleteWindow,
  kWmTakeFocus,
  kNetWmPing,
  kNetWmPid,
  kNetWmName,
  kUtf8String,
  kWmClientMachine,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetWmState,
  kNetWmStateFullscreen,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kNetFrameExtents,
  kRelayStop,
  kAtomCount
};
constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_TAKE_FOCUS",
    "_NET_WM_PING",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "WM_CLIENT_MACHINE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_FRAME_EXTENTS",
    "_KAVLO_EARLY_WINDOW_RELAY_STOP",
};

// The fields of WM_NORMAL_HINTS and WM_HINTS that are set (ICCCM).
constexpr uint32_t kUserPosition = 1, kMinSize = 16;
constexpr uint32_t kInputHint = 1;
constexpr int kSizeHintFields = 18, kWmHintFields = 9;

using Event = std::array<char, 32>;  // what the protocol sends

int rounded(float v) { return int(std::lround(v)); }

uint32_t rgb_of(ImU32 colour) {
  const auto channel = [colour](int shift) { return (colour >> shift) & 0xffu; };
  return channel(IM_COL32_R_SHIFT) << 16 | channel(IM_COL32_G_SHIFT) << 8 | channel(IM_COL32_B_SHIFT);
}

// SDL names the window's class after the executable.
std::string class_name() {
  const auto exe = program_file();
  return exe ? exe->filename().string() : std::string("kavlo");
}

struct Placement {
  int x = 0, y = 0, width = 1, height = 1;
};

// Where and how large SDL would make the window: full screen covers the screen; otherwise at the
// position asked for, else centred.
Placement placement(const xcb_screen_t& screen, const WindowOptions& options) {
  if (options.fullscreen) return {0, 0, screen.width_in_pixels, screen.height_in_pixels};
  const ImVec2 size = options.inner_size.value_or(ImVec2(1024, 768));
  Placement p{0, 0, std::max(1, rounded(size.x)), std::max(1, rounded(size.y))};
  p.x = options.outer_position ? rounded(options.outer_position->x) : (screen.width_in_pixels - p.width) / 2;
  p.y = options.outer_position ? rounded(options.outer_position->y) : (screen.height_in_pixels - p.height) / 2;
  return p;
}

const xcb_visualtype_t* visual_of(const xcb_screen_t& screen) {
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == screen.root_visual) return visuals.data;
  return nullptr;
}

template <typename T>
void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::span<const T> data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, sizeof(T) * 8, uint32_t(data.size()), data.data());
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string_view text) {
  set_property(c, w, property, type, std::span(text.data(), text.size()));
}

// The properties X11_CreateWindow gives its windows, and the state SDL then asks for.
void describe(xcb_connection_t* c, xcb_window_t w, const WindowOptions& options, const Placement& at,
              const xcb_atom_t* atoms) {
  set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, options.title);
  set_text(c, w, atoms[kNetWmName], atoms[kUtf8String], options.title);
  const std::string name = class_name();
  set_text(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, name + '\0' + name + '\0');
  if (char host[HOST_NAME_MAX + 1] = {}; gethostname(host, sizeof host - 1) == 0)
    set_text(c, w, atoms[kWmClientMachine], XCB_ATOM_STRING, host);
  const uint32_t pid = uint32_t(getpid());
  set_property(c, w, atoms[kNetWmPid], XCB_ATOM_CARDINAL, std::span(&pid, 1));

  uint32_t size[kSizeHintFields] = {kUserPosition, uint32_t(at.x), uint32_t(at.y)};
  if (options.min_inner_size) {
    size[0] |= kMinSize;
    size[5] = uint32_t(rounded(options.min_inner_size->x));
    size[6] = uint32_t(rounded(options.min_inner_size->y));
  }
  set_property(c, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, std::span<const uint32_t>(size));
  const uint32_t hints[kWmHintFields] = {kInputHint, 1};
  set_property(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, std::span<const uint32_t>(hints));

  const xcb_atom_t protocols[] = {atoms[kWmDeleteWindow], atoms[kWmTakeFocus], atoms[kNetWmPing]};
  set_property(c, w, atoms[kWmProtocols], XCB_ATOM_ATOM, std::span<const xcb_atom_t>(protocols));
  set_property(c, w, atoms[kNetWmWindowType], XCB_ATOM_ATOM, std::span(&atoms[kNetWmWindowTypeNormal], 1));
  std::vector<xcb_atom_t> state;
  if (options.fullscreen) state.push_back(atoms[kNetWmStateFullscreen]);
  if (options.maximized) state.insert(state.end(), {atoms[kNetWmStateMaximizedVert], atoms[kNetWmStateMaximizedHorz]});
  if (!state.empty()) set_property(c, w, atoms[kNetWmState], XCB_ATOM_ATOM, std::span<const xcb_atom_t>(state));
}

}  // namespace

struct EarlyWindow::State {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t atoms[kAtomCount] = {};
  std::unique_ptr<EarlyPainter> painter;

  std::mutex mutex;
  std::condition_variable changed;
  bool mapped = false;
  bool shown = false;  // exposed: on screen
  bool painting_stopped = false;
  bool adopted = false;     // SDL selects the window's input: what comes is handed on at once
  std::vector<Event> held;  // came before SDL was there
  std::thread relay;

  ~State() {
    stop_painting();
    if (relay.joinable()) {
      xcb_client_message_event_t stop{};
      stop.response_type = XCB_CLIENT_MESSAGE;
      stop.format = 32;
      stop.window = window;
      stop.type = atoms[kRelayStop];
      xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
      xcb_flush(connection);
      relay.join();
    }
    if (window) xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
  }

  void stop_painting() {
    {
      std::lock_guard lock(mutex);
      painting_stopped = true;
    }
    changed.notify_all();
    painter.reset();
  }

  bool wait_shown() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return shown || painting_stopped; });
    return !painting_stopped;
  }

  void hand_on(const Event& event) const { xcb_send_event(connection, 0, window, kToSdlOnly, event.data()); }

  void run_relay() {
    // Ends when the connection breaks: SDL's finds that too, and its handler saves the app's state.
    while (xcb_generic_event_t* received = xcb_wait_for_event(connection)) {
      const uint8_t type = received->response_type & 0x7f;
      Event event;
      std::memcpy(event.data(), received, event.size());
      std::free(received);
      if (type == XCB_CLIENT_MESSAGE &&
          reinterpret_cast<const xcb_client_message_event_t*>(event.data())->type == atoms[kRelayStop])
        return;
      std::lock_guard lock(mutex);
      if (type == XCB_MAP_NOTIFY || type == XCB_EXPOSE) {
        mapped = true;
        shown = shown || type == XCB_EXPOSE;
        changed.notify_all();
      } else if (type == XCB_CLIENT_MESSAGE || type == XCB_SELECTION_NOTIFY) {
        if (adopted) {
          hand_on(event);
          xcb_flush(connection);
        } else {
          held.push_back(event);
        }
      }
    }
  }

  // SDL missed what told it of the window's place and frame (it came before SDL selected the
  // window's input): it is told again, as the window manager would tell it.
  void tell_place() const {
    const auto geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry) return;
    const auto root = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr);
    if (root) {
      Event event{};
      auto& moved = *reinterpret_cast<xcb_configure_notify_event_t*>(event.data());
      moved.response_type = XCB_CONFIGURE_NOTIFY;
      moved.event = window;
      moved.window = window;
      moved.x = root->dst_x;
      moved.y = root->dst_y;
      moved.width = geometry->width;
      moved.height = geometry->height;
      hand_on(event);
      std::free(root);
    }
    std::free(geometry);
    Event event{};
    auto& frame = *reinterpret_cast<xcb_property_notify_event_t*>(event.data());
    frame.response_type = XCB_PROPERTY_NOTIFY;
    frame.window = window;
    frame.atom = atoms[kNetFrameExtents];
    frame.state = XCB_PROPERTY_NEW_VALUE;
    hand_on(event);
  }
};

EarlyWindow::EarlyWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

EarlyWindow::~EarlyWindow() = default;

std::unique_ptr<EarlyWindow> EarlyWindow::open(const WindowOptions& options) {
  if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && !std::string_view(driver).starts_with("x11"))
    return nullptr;
  auto s = std::make_unique<State>();
  int screen_number = 0;
  s->connection = xcb_connect(nullptr, &screen_number);
  xcb_connection_t* c = s->connection;
  if (xcb_connection_has_error(c)) return nullptr;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (; screens.rem && screen_number > 0; --screen_number) xcb_screen_next(&screens);
  if (!screens.rem) return nullptr;
  const xcb_screen_t& screen = *screens.data;
  const xcb_visualtype_t* visual = visual_of(screen);
  const auto background =
      visual ? visual_pixel(visual->red_mask, visual->green_mask, visual->blue_mask, rgb_of(options.early_background))
             : std::nullopt;
  if (!background || screen.root_depth < 24) return nullptr;

  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i)
    cookies[i] = xcb_intern_atom(c, 0, uint16_t(kAtomNames[size_t(i)].size()), kAtomNames[size_t(i)].data());
  for (int i = 0; i < kAtomCount; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
    if (!reply) return nullptr;
    s->atoms[i] = reply->atom;
    std::free(reply);
  }

  const Placement at = placement(screen, options);
  s->window = xcb_generate_id(c);
  // Until the picture is painted, and wherever the window is exposed before GL draws, the server
  // fills it with the view's background. The map, which SDL waits for, and the first exposure,
  // which the painter waits for, come as events.
  const uint32_t values[] = {uint32_t(*background), 0, XCB_BACKING_STORE_NOT_USEFUL,
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, screen.root_depth, s->window, screen.root, int16_t(at.x), int16_t(at.y), uint16_t(at.width),
                    uint16_t(at.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BACKING_STORE | XCB_CW_EVENT_MASK, values);
  describe(c, s->window, options, at, s->atoms);
  xcb_map_window(c, s->window);
  if (xcb_flush(c) <= 0) return nullptr;
  s->painter = EarlyPainter::start(s->window, options.early_picture, rgb_of(options.early_background),
                                   [state = s.get()] { return state->wait_shown(); });
  s->relay = std::thread([state = s.get()] {
    pthread_setname_np(pthread_self(), "kavlo-early-win");
    state->run_relay();
  });
  return std::unique_ptr<EarlyWindow>(new EarlyWindow(std::move(s)));
}

unsigned long EarlyWindow::id() const { return state_->window; }

void EarlyWindow::wait_mapped() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, kMapWait, [&] { return state_->mapped; });
}

void EarlyWindow::hand_over() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.tell_place();
    for (const Event& event : s.held) s.hand_on(event);
    s.held.clear();
    s.adopted = true;
  }
  // A round trip: what was sent is on its way to SDL's connection once this returns.
  free(xcb_get_input_focus_reply(s.connection, xcb_get_input_focus(s.connection), nullptr));
}

void EarlyWindow::stop_painting() { state_->stop_painting(); }

}  // namespace kavlo::shell
