#pragma once
// The open and the closed hand, which SDL has no system cursor for, drawn from small pictures.
#include <SDL.h>

namespace kavlo::shell {

// The cursor for kCursorOpenHand or kCursorGrabbingHand; null when SDL cannot make it.
SDL_Cursor* create_hand_cursor(bool closed);

}  // namespace kavlo::shell
