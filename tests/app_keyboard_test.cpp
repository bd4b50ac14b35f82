// The keyboard's bindings: the keys of one frame and the command they give.
#include <gtest/gtest.h>

#include "app_keyboard.h"

namespace kavlo {
namespace {

// Designated initializers must follow the declaration order of Modifiers's fields, so kCtrlAlt
// names alt before ctrl and kCtrlShift names ctrl before shift.
constexpr Modifiers kNone{};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrlAlt{.alt = true, .ctrl = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};

// Logical and physical key are the same here, and press and release differ only in the third
// field, so a test can vary one thing at a time.
InputEvent press(Key key, Modifiers m = kNone) { return KeyEvent{key, key, true, false, m}; }
InputEvent release(Key key, Modifiers m = kNone) { return KeyEvent{key, key, false, false, m}; }
// A key whose position is `physical` but which the layout names `logical` (or nothing).
InputEvent press_at(std::optional<Key> logical, Key physical) { return KeyEvent{logical, physical, true, false, {}}; }
// Text input on its own, with no key event, which the bindings also read: typed "Q" quits and
// typed "m" mutes.
InputEvent typed(std::string text) { return TextEvent{std::move(text)}; }

// One frame's input and the command it must give; nullopt means no command. `held` is the frame's
// own modifier state, kept apart from the modifiers carried by events, and `star_edge` stands for
// a keypad asterisk edge from take_star_edge.
struct Case {
  const char* what;
  std::vector<InputEvent> events;
  std::optional<KeyCommand> expected;
  bool video = false;
  Modifiers held = {};
  bool star_edge = false;
};

// Turns the command into text for failure messages, printing enum values as integers because the
// types have no printer of their own.
std::string describe(const std::optional<KeyCommand>& command) {
  if (!command) return "nothing";
  if (const auto* action = std::get_if<AppAction>(&*command)) return "action " + std::to_string(int(*action));
  const auto& video = std::get<VideoKey>(*command);
  return "video " + std::to_string(int(video.command)) + " " + std::to_string(video.amount);
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FrameInput input;
    input.events = c.events;
    input.modifiers = c.held;
    // Two stages: read_key_flags reduces the events, held modifiers, video state and star edge to
    // flags, and decide_key maps those flags to at most one command.
    const auto got = decide_key(read_key_flags(input, c.video, c.star_edge));
    EXPECT_EQ(got, c.expected) << c.what << ": got " << describe(got) << ", expected " << describe(c.expected);
  }
}

// Builds a seek command from a signed number of seconds and the status text it shows.
VideoKey seek(double s, std::string_view status) { return {VideoCommand::Seek, s, status}; }

// Earlier bindings win when several hold: Q beats Ctrl+F and a move, and Page Down beats Left.
// Ctrl from a release event in the same frame still counts, and a key known only by its position
// counts for Q and Delete but not for S.
TEST(KeyBindings, CombinationsDecidedByTheFirstBindingThatHolds) {
  check({
      {"Q", {press(Key::Q)}, AppAction::Quit},
      {"Q beats Ctrl+F", {press(Key::F, kCtrl), press(Key::Q, kCtrl)}, AppAction::Quit},
      {"Q beats a move", {press(Key::ArrowRight), press(Key::Q)}, AppAction::Quit},
      {"Q by position on another layout", {press_at(std::nullopt, Key::Q)}, AppAction::Quit},
      {"Q typed", {typed("Q")}, AppAction::Quit},
      {"Ctrl+F", {press(Key::F, kCtrl)}, AppAction::ToggleFitToWindow},
      {"Ctrl held while F", {press(Key::F)}, AppAction::ToggleFitToWindow, false, kCtrl},
      {"F alone", {press(Key::F)}, AppAction::FitToScreen},
      {"F typed", {typed("f")}, AppAction::FitToScreen},
      {"Ctrl released in the same frame still counts",
       {release(Key::A, kCtrl), press(Key::F)},
       AppAction::ToggleFitToWindow},
      {"0", {press(Key::Num0)}, AppAction::FitToScreen},
      {"1", {press(Key::Num1)}, AppAction::ActualSize},
      {"Delete", {press(Key::Delete)}, AppAction::Delete},
      {"Delete by position", {press_at(std::nullopt, Key::Delete)}, AppAction::Delete},
      {"Page Down beats Left", {press(Key::ArrowLeft), press(Key::PageDown)}, AppAction::Next},
      {"Right", {press(Key::ArrowRight)}, AppAction::Next},
      {"Space without a video", {press(Key::Space)}, AppAction::Next},
      {"Left", {press(Key::ArrowLeft)}, AppAction::Previous},
      {"Backspace", {press(Key::Backspace)}, AppAction::Previous},
      {"Page Up", {press(Key::PageUp)}, AppAction::Previous},
      {"Home", {press(Key::Home)}, AppAction::First},
      {"End", {press(Key::End)}, AppAction::Last},
      {"Up", {press(Key::ArrowUp)}, AppAction::ZoomIn},
      {"Ctrl+Up without a video zooms", {press(Key::ArrowUp, kCtrl)}, AppAction::ZoomIn},
      {"Down", {press(Key::ArrowDown)}, AppAction::ZoomOut},
      {"Escape", {press(Key::Escape)}, AppAction::Back},
      {"F11", {press(Key::F11)}, AppAction::ToggleFullscreen},
      {"G", {press(Key::G)}, AppAction::ToggleGrid},
      {"R", {press(Key::R)}, AppAction::RotateClockwise},
      {"L", {press(Key::L)}, AppAction::RotateCounterClockwise},
      {"S", {press(Key::S)}, AppAction::SaveOrientation},
      {"S by position only is no S", {press_at(std::nullopt, Key::S)}, std::nullopt},
      {"O", {press(Key::O)}, AppAction::CycleSort},
      {"Shift+O", {press(Key::O, kShift)}, AppAction::ReverseSort},
      {"Shift held while O", {press(Key::O)}, AppAction::ReverseSort, false, kShift},
      {"Alt+O", {press(Key::O, kAlt)}, std::nullopt},
      {"Ctrl+O", {press(Key::O, kCtrl)}, std::nullopt},
      {"a release alone", {release(Key::ArrowRight)}, std::nullopt},
      {"no keys", {}, std::nullopt},
      {"a key without a binding", {press(Key::Z)}, std::nullopt},
  });
}

// The star toggles from typed "*", Shift+8 or the keypad edge; adding Ctrl turns it into the
// starred filter. Plain 8 does nothing, and Plus needs both Ctrl and Shift. An 8 known only by its
// position still counts when Shift is on.
TEST(KeyBindings, AsteriskVariants) {
  check({
      {"* typed", {typed("*")}, AppAction::ToggleStar},
      {"Shift+8", {press(Key::Num8, kShift)}, AppAction::ToggleStar},
      {"Shift held while 8", {press(Key::Num8)}, AppAction::ToggleStar, false, kShift},
      {"8 alone", {press(Key::Num8)}, std::nullopt},
      {"Ctrl+8", {press(Key::Num8, kCtrl)}, AppAction::ToggleStarredFilter},
      {"Ctrl+Shift+8", {press(Key::Num8, kCtrlShift), typed("*")}, AppAction::ToggleStarredFilter},
      {"Ctrl+* typed", {typed("*")}, AppAction::ToggleStarredFilter, false, kCtrl},
      {"Ctrl+Shift with +", {press(Key::Plus, kCtrlShift)}, AppAction::ToggleStarredFilter},
      {"Shift with + but no Ctrl", {press(Key::Plus, kShift)}, std::nullopt},
      {"8 by position on another layout, with Shift",
       {KeyEvent{std::nullopt, Key::Num8, true, false, kShift}},
       AppAction::ToggleStar},
      {"keypad asterisk without any event", {}, AppAction::ToggleStar, false, kNone, true},
      {"keypad asterisk with Ctrl", {}, AppAction::ToggleStarredFilter, false, kCtrl, true},
  });
}

// With a video, Left and Right with a modifier seek: Shift 3 s, Alt 10 s, Ctrl 60 s, Ctrl+Alt 300
// s, and Left makes the amount negative. Ctrl+Up and Ctrl+Down set volume by 0.05, and plain Up
// does nothing. Without a video these keys fall back to the image bindings or to nothing.
TEST(KeyBindings, VideoKeysOnlyWhileAVideoIsShown) {
  const VideoKey play{VideoCommand::PlayPause};
  check({
      {"Space plays or pauses", {press(Key::Space)}, play, true},
      {"Shift+Left seeks back 3 s", {press(Key::ArrowLeft, kShift)}, seek(-3, "\u23ea -3s"), true},
      {"Shift+Left without a video goes back", {press(Key::ArrowLeft, kShift)}, AppAction::Previous},
      {"Left alone goes back", {press(Key::ArrowLeft)}, AppAction::Previous, true},
      {"Alt+Right", {press(Key::ArrowRight, kAlt)}, seek(10, "\u23e9 +10s"), true},
      {"Ctrl+Left", {press(Key::ArrowLeft, kCtrl)}, seek(-60, "\u23ea -1m"), true},
      {"Ctrl+Alt+Right", {press(Key::ArrowRight, kCtrlAlt)}, seek(300, "\u23e9 +5m"), true},
      {"Ctrl+Alt+Left", {press(Key::ArrowLeft, kCtrlAlt)}, seek(-300, "\u23ea -5m"), true},
      {"Ctrl+Up", {press(Key::ArrowUp, kCtrl)}, VideoKey{VideoCommand::Volume, 0.05}, true},
      {"Ctrl+Down", {press(Key::ArrowDown, kCtrl)}, VideoKey{VideoCommand::Volume, -0.05}, true},
      {"Up does not zoom a video", {press(Key::ArrowUp)}, std::nullopt, true},
      {"M", {press(Key::M)}, VideoKey{VideoCommand::ToggleMute}, true},
      {"m typed", {typed("m")}, VideoKey{VideoCommand::ToggleMute}, true},
      {"M by position does not mute", {press_at(std::nullopt, Key::M)}, std::nullopt, true},
      {"M without a video", {press(Key::M)}, std::nullopt},
      {"E", {typed("E")}, VideoKey{VideoCommand::NextFrame}, true},
      {"E without a video", {press(Key::E)}, std::nullopt},
      {"H flips", {press(Key::H)}, AppAction::FlipVideo, true},
      {"H without a video", {press(Key::H)}, std::nullopt},
      {"Delete beats Space", {press(Key::Space), press(Key::Delete)}, AppAction::Delete, true},
  });
}

// Shift from a release event does not count, unlike Ctrl in the binding cases. The Command
// modifier counts as Ctrl.
TEST(KeyFlags, ShiftComesFromHeldKeysOrPressesOnly) {
  FrameInput input;
  input.events = {release(Key::A, kShift)};
  EXPECT_FALSE(read_key_flags(input, false, false).shift);
  input.events = {press(Key::Delete, kShift)};
  EXPECT_TRUE(read_key_flags(input, false, false).shift);
  input.events = {press(Key::Delete)};
  input.modifiers = kShift;
  EXPECT_TRUE(read_key_flags(input, false, false).shift);
  input.modifiers = {.command = true};
  EXPECT_TRUE(read_key_flags(input, false, false).ctrl);
}

// An edge is true only on the first focused frame of a press. A frame that is unfocused, or whose
// focus is unknown, gives no edge and clears the remembered state, so regaining focus while the
// key is still held gives one new edge.
TEST(StarEdge, FirstFocusedFrameOfEachPressOnly) {
  const struct {
    std::optional<bool> focused;
    bool down;
    bool edge;
  } frames[] = {
      {true, false, false}, {true, true, true},          {true, true, false},  // held
      {true, false, false}, {true, true, true},                                // pressed again
      {false, true, false}, {std::nullopt, true, false},                       // not focused: no edge, forgotten
      {true, true, true},                                                      // so focus back while held gives one
  };
  // Carried between calls, as the caller keeps it from frame to frame; it starts up, so the first
  // press gives an edge.
  bool was_down = false;
  int n = 0;
  for (const auto& f : frames) {
    FrameInput input;
    input.viewport.focused = f.focused;
    input.keypad_multiply_down = f.down;
    EXPECT_EQ(take_star_edge(was_down, input), f.edge) << "frame " << n++;
  }
}

}  // namespace
}  // namespace kavlo
