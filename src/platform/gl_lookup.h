#pragma once
// How code outside the window finds OpenGL functions of the window's context.

namespace kavlo {

// The function of the current GL context by that name, or null.
using GlLookup = void* (*)(const char* name);

}  // namespace kavlo
