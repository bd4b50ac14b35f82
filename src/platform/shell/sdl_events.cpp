/*
 * Translates SDL events into the shell's raw events and pushes them into an InputCollector. Keys
 * are mapped twice, by keycode for the logical key and by scancode for the physical one, through
 * letter, digit and function ranges and a table of named keys. Mouse buttons map to the three
 * pointer buttons. collect returns whether it used the event, and records the modifiers from key
 * events so that later button changes carry them. drop_user_input empties SDL's queue of pending
 * user input.
 */
#include "platform/shell/sdl_events.h"

namespace kavlo::shell {

namespace {

// Assumes the Key enum lists the range in the same order with no gaps: SDLK_c in the range
// SDLK_a..SDLK_z gives Key::A plus 2.
std::optional<Key> key_in_range(int value, int first, int last, Key first_key) {
  if (value < first || value > last) return std::nullopt;
  return Key(int(first_key) + (value - first));
}

// Named keys that are not letters or digits, as keycode or scancode.
struct NamedKey {
  SDL_Keycode keycode;
  SDL_Scancode scancode;
  Key key;
};
// Keypad Enter, Minus and Plus report the same keys as the main ones; SDLK_PLUS has no scancode of
// its own, so its row carries SDL_SCANCODE_UNKNOWN, which physical_key skips.
constexpr NamedKey kNamedKeys[] = {
    {SDLK_SPACE, SDL_SCANCODE_SPACE, Key::Space},       {SDLK_RETURN, SDL_SCANCODE_RETURN, Key::Enter},
    {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, Key::Enter}, {SDLK_TAB, SDL_SCANCODE_TAB, Key::Tab},
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Key::Escape},    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, Key::Backspace},
    {SDLK_DELETE, SDL_SCANCODE_DELETE, Key::Delete},    {SDLK_INSERT, SDL_SCANCODE_INSERT, Key::Insert},
    {SDLK_HOME, SDL_SCANCODE_HOME, Key::Home},          {SDLK_END, SDL_SCANCODE_END, Key::End},
    {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, Key::PageUp},    {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, Key::PageDown},
    {SDLK_LEFT, SDL_SCANCODE_LEFT, Key::ArrowLeft},     {SDLK_RIGHT, SDL_SCANCODE_RIGHT, Key::ArrowRight},
    {SDLK_UP, SDL_SCANCODE_UP, Key::ArrowUp},           {SDLK_DOWN, SDL_SCANCODE_DOWN, Key::ArrowDown},
    {SDLK_MINUS, SDL_SCANCODE_MINUS, Key::Minus},       {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, Key::Minus},
    {SDLK_PLUS, SDL_SCANCODE_UNKNOWN, Key::Plus},       {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, Key::Plus},
};

// Keycodes 0 to 9 run in order, while keypad 0 comes after keypad 9 and is handled on its own.
std::optional<Key> digit_or_function(int code, bool keycode) {
  if (keycode) {
    if (auto k = key_in_range(code, SDLK_0, SDLK_9, Key::Num0)) return k;
    if (auto k = key_in_range(code, SDLK_F1, SDLK_F12, Key::F1)) return k;
    if (code == SDLK_KP_0) return Key::Num0;
    return key_in_range(code, SDLK_KP_1, SDLK_KP_9, Key::Num1);
  }
  // Scancodes run 1..9 then 0, on the keypad too.
  if (code == SDL_SCANCODE_0 || code == SDL_SCANCODE_KP_0) return Key::Num0;
  if (auto k = key_in_range(code, SDL_SCANCODE_1, SDL_SCANCODE_9, Key::Num1)) return k;
  if (auto k = key_in_range(code, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_9, Key::Num1)) return k;
  return key_in_range(code, SDL_SCANCODE_F1, SDL_SCANCODE_F12, Key::F1);
}

std::optional<PointerButton> button_of(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
      return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
      return PointerButton::Middle;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Key> logical_key(SDL_Keycode code, Uint16 mod) {
  // Letters by keycode follow the active layout, unlike physical_key.
  if (auto k = key_in_range(code, SDLK_a, SDLK_z, Key::A)) return k;
  if (auto k = digit_or_function(code, true)) return k;
  // The "=" key of a US layout names "+" with Shift.
  if (code == SDLK_EQUALS && (mod & KMOD_SHIFT)) return Key::Plus;
  for (const NamedKey& named : kNamedKeys)
    if (named.keycode == code) return named.key;
  return std::nullopt;
}

std::optional<Key> physical_key(SDL_Scancode code) {
  if (auto k = key_in_range(code, SDL_SCANCODE_A, SDL_SCANCODE_Z, Key::A)) return k;
  if (auto k = digit_or_function(code, false)) return k;
  for (const NamedKey& named : kNamedKeys)
    if (named.scancode == code && code != SDL_SCANCODE_UNKNOWN) return named.key;
  return std::nullopt;
}

Modifiers modifiers_of(Uint16 mod) {
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  // Command is taken from Ctrl here.
  return {.alt = (mod & KMOD_ALT) != 0, .ctrl = ctrl, .shift = (mod & KMOD_SHIFT) != 0, .command = ctrl};
}

bool collect(const SDL_Event& event, InputCollector& collector) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keysym& sym = event.key.keysym;
      // Also for the modifier keys themselves, which are no input of their own.
      collector.note_modifiers(modifiers_of(sym.mod));
      // The event is kept when either the logical or the physical mapping succeeds.
      KeyEvent key{logical_key(sym.sym, sym.mod), physical_key(sym.scancode), event.type == SDL_KEYDOWN,
                   event.key.repeat != 0, modifiers_of(sym.mod)};
      if (!key.key && !key.physical_key) return false;
      collector.push(key);
      return true;
    }
    case SDL_TEXTINPUT:
      collector.push(TextEvent{event.text.text});
      return true;
    case SDL_MOUSEMOTION:
      collector.push(PointerMoved{{float(event.motion.x), float(event.motion.y)}});
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto button = button_of(event.button.button);
      if (!button) return false;
      // The position is queued before the change, so the button changes at the click's own spot.
      collector.push(PointerMoved{{float(event.button.x), float(event.button.y)}});
      // The modifiers come from the latest key event noted, not from the button event.
      collector.push(ButtonChanged{*button, event.type == SDL_MOUSEBUTTONDOWN, collector.modifiers()});
      return true;
    }
    case SDL_MOUSEWHEEL: {
      // A flipped direction reverses both axes, so positive stays away from the user; the precise
      // fields keep fractional notches.
      const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      collector.push(WheelTurned{{sign * event.wheel.preciseX, sign * event.wheel.preciseY}});
      return true;
    }
    case SDL_DROPFILE:
      // Counted as used even when there is no file name.
      if (event.drop.file) collector.push(FileDropped{event.drop.file});
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
        collector.push(PointerLeft{});
        return true;
      }
      return false;
    default:
      return false;
  }
}

void drop_user_input() {
  // Pumping first moves pending system events into SDL's queue, so the flushes also reach them.
  SDL_PumpEvents();
  // This range covers key down and up, text editing and text input.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
  // Starting at button-down leaves pointer motion in the queue, and only button and wheel events
  // are flushed.
  SDL_FlushEvents(SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL);
  SDL_Event event;
  // File and text drops are taken one at a time, because each owns a string that must be released
  // with SDL_free; the begin and complete events carry none.
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_DROPFILE, SDL_DROPCOMPLETE) == 1)
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
}

}  // namespace kavlo::shell
