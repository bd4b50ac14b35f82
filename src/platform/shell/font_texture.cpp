#include "platform/shell/font_texture.h"

#include <GL/gl.h>

#include <cstdint>

namespace kavlo::shell {

void upload_font_atlas(ImFontAtlas& atlas, ImTextureID texture) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(texture)));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.TexWidth, atlas.TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
               atlas.TexPixelsAlpha8);
  const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  atlas.SetTexID(texture);
}

}  // namespace kavlo::shell
