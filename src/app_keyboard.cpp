// The keyboard step: flags from the frame's keys, and the bindings, first match wins.
#include "app_keyboard.h"

#include <algorithm>

namespace kavlo {

namespace {

// is_press matches only the logical key. is_press_anywhere also accepts the physical key, so a
// letter command still works by position on another layout.
bool is_press(const KeyEvent& e, Key key) { return e.pressed && e.key == key; }
bool is_press_anywhere(const KeyEvent& e, Key key) { return e.pressed && (e.key == key || e.physical_key == key); }
// Ctrl and the command modifier are treated as one, so bindings test a single ctrl flag.
bool has_ctrl(const Modifiers& m) { return m.ctrl || m.command; }

// The text is this one letter, in either case.
bool typed_letter(const TextEvent& t, char lower) {
  // `lower - 'a' + 'A'` gives the capital, so 'q' also matches "Q". The text must be exactly one
  // byte.
  return t.text.size() == 1 && (t.text[0] == lower || t.text[0] == lower - 'a' + 'A');
}

// Looks only at the events holding the given alternative of the variant; every other kind is
// ignored. An empty span gives false.
template <typename Event, typename Pred>
bool any_event(std::span<const InputEvent> events, Pred pred) {
  return std::ranges::any_of(events, [&](const InputEvent& e) {
    const Event* event = std::get_if<Event>(&e);
    return event && pred(*event);
  });
}

bool typed_star(std::span<const InputEvent> events) {
  return any_event<TextEvent>(events, [](const TextEvent& t) { return t.text == "*"; });
}

// A letter command by name, by position or as typed text.
bool letter_anywhere(std::span<const InputEvent> events, Key key, char lower) {
  // Any one of the three ways counts, so a typed "q" from a layout whose Q key sits elsewhere
  // still quits.
  return any_event<KeyEvent>(events, [&](const KeyEvent& e) { return is_press_anywhere(e, key); }) ||
         any_event<TextEvent>(events, [&](const TextEvent& t) { return typed_letter(t, lower); });
}

// A video letter: by name or typed, not by position.
bool video_letter(std::span<const InputEvent> events, Key key, char lower) {
  // No physical-key match here, unlike letter_anywhere.
  return any_event<KeyEvent>(events, [&](const KeyEvent& e) { return is_press(e, key); }) ||
         any_event<TextEvent>(events, [&](const TextEvent& t) { return typed_letter(t, lower); });
}

using K = const KeyFlags&;

// Broader than star_for_file: a plain 8, or + with Shift, also counts. Its binding further
// requires ctrl, and the file's star binding requires no ctrl.
bool star_for_filter(K k) { return k.star_edge || k.star_key || k.down(Key::Num8) || (k.shift && k.down(Key::Plus)); }
bool star_for_file(K k) { return k.star_edge || k.star_with_shift || (k.shift && k.down(Key::Num8)); }

VideoKey seek(double seconds, std::string_view status) { return {VideoCommand::Seek, seconds, status}; }
VideoKey volume(double delta) { return {VideoCommand::Volume, delta}; }

// holds is a plain function pointer, so the entries of kBindings must be lambdas without captures.
struct KeyBinding {
  bool (*holds)(K);
  KeyCommand command;
};

// The order settles combinations: Q beats everything, the video keys come before the moves they
// share keys with, Page Down before Left.
const KeyBinding kBindings[] = {
    {[](K k) { return k.q; }, AppAction::Quit},
    {[](K k) { return k.ctrl && k.f; }, AppAction::ToggleFitToWindow},
    {[](K k) { return k.del; }, AppAction::Delete},
    {[](K k) { return k.video && k.down(Key::Space); }, VideoKey{VideoCommand::PlayPause}},
    {[](K k) { return k.e; }, VideoKey{VideoCommand::NextFrame}},
    {[](K k) { return k.video && k.ctrl && k.alt && k.down(Key::ArrowLeft); }, seek(-300, "\u23ea -5m")},
    {[](K k) { return k.video && k.ctrl && k.alt && k.down(Key::ArrowRight); }, seek(300, "\u23e9 +5m")},
    {[](K k) { return k.video && k.ctrl && k.down(Key::ArrowLeft); }, seek(-60, "\u23ea -1m")},
    {[](K k) { return k.video && k.ctrl && k.down(Key::ArrowRight); }, seek(60, "\u23e9 +1m")},
    {[](K k) { return k.video && k.alt && k.down(Key::ArrowLeft); }, seek(-10, "\u23ea -10s")},
    {[](K k) { return k.video && k.alt && k.down(Key::ArrowRight); }, seek(10, "\u23e9 +10s")},
    {[](K k) { return k.video && k.shift && k.down(Key::ArrowLeft); }, seek(-3, "\u23ea -3s")},
    {[](K k) { return k.video && k.shift && k.down(Key::ArrowRight); }, seek(3, "\u23e9 +3s")},
    {[](K k) { return k.video && k.ctrl && k.down(Key::ArrowUp); }, volume(0.05)},
    {[](K k) { return k.video && k.ctrl && k.down(Key::ArrowDown); }, volume(-0.05)},
    {[](K k) { return k.m; }, VideoKey{VideoCommand::ToggleMute}},
    {[](K k) { return k.h; }, AppAction::FlipVideo},
    {[](K k) { return k.down(Key::ArrowRight) || (!k.video && k.down(Key::Space)); }, AppAction::Next},
    {[](K k) { return k.down(Key::PageDown); }, AppAction::Next},
    {[](K k) { return k.down(Key::ArrowLeft) || k.down(Key::Backspace) || k.down(Key::PageUp); }, AppAction::Previous},
    {[](K k) { return k.down(Key::Home); }, AppAction::First},
    {[](K k) { return k.down(Key::End); }, AppAction::Last},
    {[](K k) { return !k.video && k.down(Key::ArrowUp); }, AppAction::ZoomIn},
    {[](K k) { return !k.video && k.down(Key::ArrowDown); }, AppAction::ZoomOut},
    {[](K k) { return k.down(Key::Escape); }, AppAction::Back},
    {[](K k) { return k.down(Key::F11); }, AppAction::ToggleFullscreen},
    {[](K k) { return k.down(Key::G); }, AppAction::ToggleGrid},
    {[](K k) { return k.down(Key::R); }, AppAction::RotateClockwise},
    {[](K k) { return k.down(Key::L); }, AppAction::RotateCounterClockwise},
    {[](K k) { return k.down(Key::S); }, AppAction::SaveOrientation},
    {[](K k) { return k.ctrl && star_for_filter(k); }, AppAction::ToggleStarredFilter},
    {[](K k) { return !k.ctrl && star_for_file(k); }, AppAction::ToggleStar},
    {[](K k) { return (k.f && !k.ctrl) || k.down(Key::Num0); }, AppAction::FitToScreen},
    {[](K k) { return k.down(Key::Num1); }, AppAction::ActualSize},
    {[](K k) { return k.o && !k.alt && !k.ctrl && k.shift; }, AppAction::ReverseSort},
    {[](K k) { return k.o && !k.alt && !k.ctrl; }, AppAction::CycleSort},
};

}  // namespace

bool star_key_pressed(std::span<const InputEvent> events) {
  return typed_star(events) || any_event<KeyEvent>(events, [](const KeyEvent& e) {
           return is_press_anywhere(e, Key::Num8) || (is_press(e, Key::Plus) && e.modifiers.shift);
         });
}

// Shift must be carried by the same event as the 8 press. The frame's held modifiers are not
// consulted here.
bool star_key_with_shift(std::span<const InputEvent> events) {
  return typed_star(events) || any_event<KeyEvent>(events, [](const KeyEvent& e) {
           return is_press_anywhere(e, Key::Num8) && e.modifiers.shift;
         });
}

// Modifiers are gathered both from the frame's key events and from the held state. From events,
// Shift counts only on a press, while Ctrl and Alt count on any key event, releases included.
KeyFlags read_key_flags(const FrameInput& input, bool video, bool star_edge) {
  const std::span<const InputEvent> events = input.events;
  KeyFlags k;
  for (const InputEvent& event : events) {
    const KeyEvent* e = std::get_if<KeyEvent>(&event);
    if (!e) continue;
    // A key event without a logical key sets no bit, but it still adds modifiers and can match by
    // physical key.
    if (e->pressed && e->key) k.pressed.set(std::size_t(*e->key));
    k.shift = k.shift || (e->pressed && e->modifiers.shift);
    k.ctrl = k.ctrl || has_ctrl(e->modifiers);
    k.alt = k.alt || e->modifiers.alt;
  }
  k.shift = k.shift || input.modifiers.shift;
  k.ctrl = k.ctrl || has_ctrl(input.modifiers);
  k.alt = k.alt || input.modifiers.alt;
  k.q = letter_anywhere(events, Key::Q, 'q');
  k.o = letter_anywhere(events, Key::O, 'o');
  k.f = letter_anywhere(events, Key::F, 'f');
  k.del = any_event<KeyEvent>(events, [](const KeyEvent& e) { return is_press_anywhere(e, Key::Delete); });
  k.video = video;
  // Without a video, M, E and H stay false, so their bindings never hold and those keys do
  // nothing.
  k.m = video && video_letter(events, Key::M, 'm');
  k.e = video && video_letter(events, Key::E, 'e');
  k.h = video && video_letter(events, Key::H, 'h');
  k.star_edge = star_edge;
  k.star_key = star_key_pressed(events);
  k.star_with_shift = star_key_with_shift(events);
  return k;
}

// Losing focus resets was_down. For example, if the asterisk is held while focus returns, down is
// true and was_down is false, so that frame reports a fresh press.
bool take_star_edge(bool& was_down, const FrameInput& input) {
  if (!input.viewport.focused.value_or(false)) {
    was_down = false;
    return false;
  }
  const bool down = input.keypad_multiply_down;
  // True only on the frame where the key goes from up to down; every later held frame gives false.
  const bool edge = down && !was_down;
  was_down = down;
  return edge;
}

// Scans the table in order. With a video, Shift+Right yields the 3 s seek before Next is reached,
// and Ctrl+Alt+Left gives -300 before -60. Ctrl+F gives ToggleFitToWindow, while F alone gives
// FitToScreen.
std::optional<KeyCommand> decide_key(const KeyFlags& keys) {
  for (const KeyBinding& binding : kBindings) {
    if (binding.holds(keys)) return binding.command;
  }
  return std::nullopt;
}

}  // namespace kavlo
