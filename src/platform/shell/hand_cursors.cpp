/*
 * Builds the open and closed hand cursors from 16 by 16 character pictures: each character becomes
 * one ARGB pixel, and SDL turns the resulting surface into a color cursor.
 */
#include "platform/shell/hand_cursors.h"

#include <cstdint>
#include <cstring>

namespace kavlo::shell {

namespace {

// '#' outline, '.' fill, ' ' clear; 16 x 16, the hot spot in the palm.
constexpr const char* kOpenHand[16] = {
    "       ##       ", "   ## #..###    ", "  #..##..#..#   ", "  #..##..#..# # ",
    "   #..#..#..##.#", "   #..#..#..#..#", " ## #.......#..#", "#..##..........#",
    "#...#.........# ", " #............# ", "  #...........# ", "  #..........#  ",
    "   #.........#  ", "    #.......#   ", "     #......#   ", "     #......#   ",
};

constexpr const char* kClosedHand[16] = {
    "                ", "                ", "                ", "    ## ## ##    ",
    "   #..#..#..##  ", "   #........#.# ", "    #..........#", "   ##..........#",
    "  #.#..........#", "  #............#", "   #..........# ", "   #..........# ",
    "    #........#  ", "     #.......#  ", "     #.......#  ", "                ",
};

}  // namespace

SDL_Cursor* create_hand_cursor(bool closed) {
  const char* const* rows = closed ? kClosedHand : kOpenHand;
  uint32_t pixels[16 * 16];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const char c = rows[y][x];
      // In ARGB8888 the top byte is alpha, so the outline is opaque black, the fill is opaque
      // white, and anything else is fully transparent.
      pixels[y * 16 + x] = c == '#' ? 0xFF000000u : c == '.' ? 0xFFFFFFFFu : 0u;
    }
  }
  // The surface reads the stack buffer in place, so it must be freed before `pixels` goes out of
  // scope; the pitch is 16 pixels times 4 bytes, which is 64.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, 16, 16, 32, 16 * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  // (8, 8) is the middle of the 16 by 16 picture; the surface is freed either way, and a null
  // cursor is passed back as it is.
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, 8, 8);
  SDL_FreeSurface(surface);
  return cursor;
}

}  // namespace kavlo::shell
