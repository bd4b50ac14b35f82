#pragma once
// What the window's SDL events mean as raw input.
#include <SDL.h>

#include <optional>

#include "platform/shell/input.h"

namespace kavlo::shell {

std::optional<Key> logical_key(SDL_Keycode code, Uint16 mod);
std::optional<Key> physical_key(SDL_Scancode code);
Modifiers modifiers_of(Uint16 mod);

// Pushes the raw input of `event` (if it carries any) into `collector`; true when it did.
bool collect(const SDL_Event& event, InputCollector& collector);

// Takes what the user did to the window out of SDL's queue: keys, text, buttons, wheel and drops.
// Pointer movement stays, so that the pointer is where it is; so do window and other events.
void drop_user_input();

}  // namespace kavlo::shell
