#pragma once
// The keyboard step of a frame: the keys of the frame turned into flags, and the bindings that
// turn the flags into at most one command.
#include <bitset>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "app_action.h"
#include "platform/shell.h"

namespace kavlo {

inline constexpr std::size_t kKeyCount = std::size_t(Key::F12) + 1;

// What the keys of one frame say. None of it outlives the frame.
struct KeyFlags {
  std::bitset<kKeyCount> pressed;  // logical keys pressed (or auto-repeated) in this frame
  bool q = false;                  // Q by name, by position or as typed text
  bool o = false;
  bool f = false;
  bool del = false;  // Delete by name or by position
  bool shift = false;
  bool ctrl = false;  // Ctrl or the command modifier, held or carried by any key event
  bool alt = false;
  bool video = false;  // a video is shown outside the grid
  bool m = false;      // the video keys M, E and H: by name or typed, only with a video
  bool e = false;
  bool h = false;
  bool star_edge = false;        // the keypad asterisk went down since the previous frame
  bool star_key = false;         // star_key_pressed
  bool star_with_shift = false;  // star_key_with_shift

  bool down(Key key) const { return pressed[std::size_t(key)]; }
};

// "*" typed, a press of 8 by name or position, or + pressed with Shift.
bool star_key_pressed(std::span<const InputEvent> events);
// "*" typed, or a press of 8 by name or position with Shift.
bool star_key_with_shift(std::span<const InputEvent> events);

KeyFlags read_key_flags(const FrameInput& input, bool video, bool star_edge);

// The keypad asterisk's edge, read only while the window has the focus; `was_down` is its state
// at the previous frame and is updated.
bool take_star_edge(bool& was_down, const FrameInput& input);

// A video key: carried out on the player at once, with a short status message.
enum class VideoCommand : uint8_t { PlayPause, NextFrame, Seek, Volume, ToggleMute };
struct VideoKey {
  VideoCommand command;
  double amount = 0;          // seconds to seek, or volume change
  std::string_view status{};  // the message of a seek
  bool operator==(const VideoKey&) const = default;
};

using KeyCommand = std::variant<AppAction, VideoKey>;

// The command of the first key binding that holds.
std::optional<KeyCommand> decide_key(const KeyFlags& keys);

}  // namespace kavlo
