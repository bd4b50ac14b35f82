#pragma once
// Growing the shared atlas while the program runs: the characters of names and messages that it
// lacks are added by a rebuild off the UI thread, and the rebuilt atlas replaces the old one in
// every toolkit context between two frames.
#include <imgui.h>

#include <string_view>

#include "platform/shell/context.h"

namespace kavlo::shell {

// The toolkit contexts on the shared atlas, all moved to a rebuilt one at once. UI thread.
void track_fonts_of(ImGuiContext* context);
void untrack_fonts_of(ImGuiContext* context);

// Thread-safe and cheap when every character is known: the characters of `utf8` that the atlas
// lacks are noted for the next rebuild, and `waker` gets a frame that starts it and one when the
// rebuilt atlas is ready.
void want_glyphs(std::string_view utf8, const ContextHandle& waker);

// UI thread, between frames: installs a finished rebuild, then starts one for what was asked
// since. True when the atlas changed (the renderer's font texture must be made again).
bool refresh_fonts();

// Tests and benches: refreshes until every character asked for is in the atlas or in no font.
// True when the atlas changed.
bool settle_fonts();

}  // namespace kavlo::shell
