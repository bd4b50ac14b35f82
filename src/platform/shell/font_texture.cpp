/*
 * Makes the toolkit renderer's GL objects while it sees a one-pixel white atlas, then fills the
 * font texture it created with the real atlas as one-byte coverage that samples as white with
 * alpha.
 */
#include "platform/shell/font_texture.h"

#include <GL/gl.h>
#include <imgui_impl_opengl3.h>

#include <cstdint>

namespace kavlo::shell {

void create_renderer_objects() {
  // The renderer makes its font texture from a one-pixel atlas; the real one goes in after.
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* const fonts = io.Fonts;
  unsigned int white = 0xFFFFFFFF;
  ImFontAtlas pixel;
  pixel.TexPixelsRGBA32 = &white;
  pixel.TexWidth = pixel.TexHeight = 1;
  // Swapped in only for this call, so the renderer uploads one pixel; afterwards pixel.TexID names
  // the texture it made.
  io.Fonts = &pixel;
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  io.Fonts = fonts;
  pixel.TexPixelsRGBA32 = nullptr;  // not the atlas's to free
  upload_font_atlas(*fonts, pixel.TexID);
}

void upload_font_atlas(ImFontAtlas& atlas, ImTextureID texture) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(texture)));
  // Rows of one-byte pixels are tightly packed; the default 4-byte alignment would skew rows whose
  // width is not a multiple of four.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.TexWidth, atlas.TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
               atlas.TexPixelsAlpha8);
  // Sampled RGBA becomes (1, 1, 1, coverage), as an RGBA white-with-alpha atlas would give.
  const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  atlas.SetTexID(texture);
}

}  // namespace kavlo::shell
