#pragma once
// The font texture: the atlas's coverage, one byte a pixel, read as white with that alpha.
#include <imgui.h>

namespace kavlo::shell {

// Makes the renderer's GL objects, its font texture holding the current atlas. The renderer
// itself would upload the atlas as RGBA: four times the memory, and until the first rebuild
// every frame would be drawn by another variant of the driver's shaders. Needs the renderer
// initialised and its GL context current.
void create_renderer_objects();

// Uploads the atlas's coverage into the texture the renderer made for the fonts, which keeps its
// name: a quarter of what an RGBA upload moves. Needs the renderer's GL context current.
void upload_font_atlas(ImFontAtlas& atlas, ImTextureID texture);

}  // namespace kavlo::shell
