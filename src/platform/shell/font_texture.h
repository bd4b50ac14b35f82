#pragma once
// The font texture after the atlas was rebuilt.
#include <imgui.h>

namespace kavlo::shell {

// Uploads the atlas's coverage into the texture the renderer made for the fonts, which keeps its
// name: one byte a pixel (read as white with that alpha), a quarter of what an RGBA upload
// moves. Needs the renderer's GL context current.
void upload_font_atlas(ImFontAtlas& atlas, ImTextureID texture);

}  // namespace kavlo::shell
