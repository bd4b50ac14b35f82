// A rounded dark-blue tile with a camera and a monogram badge, supersampled 4 x 4 per pixel.
// Everything is computed in 32-bit floats: the pixels are meant to be exactly reproducible.
#include "icon.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {

struct Rgb {
  float r, g, b;
};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Signed distance to a rounded box given by its centre, inner half-extents and corner radius.
float rounded_box(float x, float y, float cx, float cy, float hx, float hy, float r) {
  const float qx = std::fabs(x - cx) - hx;
  const float qy = std::fabs(y - cy) - hy;
  const float ox = std::max(qx, 0.0f);
  const float oy = std::max(qy, 0.0f);
  // Inside the box the first term is minus the distance to the nearest side and the root is zero;
  // outside, the root is the distance to the nearest side or corner. Subtracting r rounds the
  // corners and grows the box by r, so the outer half-extent is hx + r.
  return std::min(std::max(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy) - r;
}

float circle(float x, float y, float cx, float cy, float r) {
  const float dx = x - cx;
  const float dy = y - cy;
  return std::sqrt(dx * dx + dy * dy) - r;
}

float segment_distance(float x, float y, float ax, float ay, float bx, float by) {
  const float px = x - ax, py = y - ay;
  const float dx = bx - ax, dy = by - ay;
  // t is where the point projects onto the segment, clamped so that points past either end measure
  // to that end; every stroke in kMonogram has nonzero length, so the division is defined.
  const float t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
  const float ex = px - dx * t, ey = py - dy * t;
  return std::sqrt(ex * ex + ey * ey);
}

// The monogram "Kv": straight strokes with round ends, centre lines within y 0.635..0.835.
struct Stroke {
  float ax, ay, bx, by;
};
constexpr Stroke kMonogram[] = {
    {0.5f, 0.635f, 0.5f, 0.835f},      // K: stem
    {0.6175f, 0.635f, 0.5f, 0.755f},   // K: arm
    {0.54f, 0.714f, 0.6175f, 0.835f},  // K: leg
    {0.668f, 0.705f, 0.77f, 0.835f},   // v: left
    {0.77f, 0.835f, 0.872f, 0.705f},   // v: right
};

float monogram_distance(float x, float y) {
  // Starts far above any distance inside the unit square, so the first stroke always wins the min.
  float d = 1e9f;
  for (const Stroke& s : kMonogram) d = std::min(d, segment_distance(x, y, s.ax, s.ay, s.bx, s.by));
  return d;
}

// The colour of one sample with straight (not premultiplied) alpha, starting fully transparent.
struct Sample {
  Rgb c{0, 0, 0};
  float a = 0;

  void over(Rgb colour, float alpha) {
    // Source-over with straight alpha: the new alpha is alpha + a(1 - alpha), and the colour is
    // the weighted mean of the new colour (weight alpha) and the old one (weight keep). For
    // example, a = 1 and alpha = 0.55 give a2 = 1 and keep = 0.45.
    const float a2 = alpha + a * (1.0f - alpha);
    // Both layers are transparent, so the sample is reset instead of dividing by a value near
    // zero.
    if (a2 <= 1e-6f) {
      c = {0, 0, 0};
      a = 0;
      return;
    }
    const float keep = a * (1.0f - alpha);
    c = {(colour.r * alpha + c.r * keep) / a2, (colour.g * alpha + c.g * keep) / a2,
         (colour.b * alpha + c.b * keep) / a2};
    a = a2;
  }
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kAccent{0.22f, 0.74f, 0.97f};

void paint_lens(Sample& s, float x, float y) {
  // Concentric discs, each drawn only inside the previous one: the rim to radius 0.195, a dark
  // ring to 0.172, then the glass to 0.145. Returning early keeps the inner layers off the outer
  // rings.
  if (circle(x, y, 0.43f, 0.465f, 0.195f) > 0) return;
  s.over({0.62f, 0.72f, 0.84f}, 1);
  if (circle(x, y, 0.43f, 0.465f, 0.172f) > 0) return;
  s.over({0.07f, 0.1f, 0.16f}, 1);
  if (circle(x, y, 0.43f, 0.465f, 0.145f) > 0) return;
  // t runs along the down-right diagonal through the lens centre: 0.5 at the centre, reaching 0
  // and 1 where (x - 0.43) + (y - 0.465) is -1/6 and +1/6. This shades the glass from light blue
  // to darker.
  const float t = clamp01(((x - 0.43f) + (y - 0.465f)) * 3.0f + 0.5f);
  s.over({0.22f - 0.2f * t, 0.76f - 0.34f * t, 0.98f - 0.23f * t}, 1);
  // Pupil, an up-left highlight and a small down-right glint, each partly translucent over the
  // glass.
  if (circle(x, y, 0.43f, 0.465f, 0.068f) <= 0) s.over({0.04f, 0.07f, 0.14f}, 0.92f);
  if (circle(x, y, 0.378f, 0.413f, 0.034f) <= 0) s.over({0.96f, 0.99f, 1.0f}, 0.92f);
  if (circle(x, y, 0.48f, 0.515f, 0.018f) <= 0) s.over({0.35f, 0.85f, 1.0f}, 0.75f);
}

void paint_body(Sample& s, float x, float y) {
  // Shadow: the same box 0.025 further down (y grows with the row) at alpha 0.42, painted first so
  // that only its lower edge shows below the body.
  if (rounded_box(x, y, 0.49f, 0.485f, 0.285f, 0.16f, 0.085f) <= 0) s.over(kBlack, 0.42f);
  const float d = rounded_box(x, y, 0.49f, 0.46f, 0.285f, 0.16f, 0.085f);
  if (d > 0) return;
  // Vertical shade, 0 at y 0.215 and 1 at 0.705; a band within 0.014 of y 0.315 takes the accent
  // colour instead.
  const float t = clamp01((y - 0.215f) / 0.49f);
  const bool stripe = std::fabs(y - 0.315f) < 0.014f;
  s.over(stripe ? kAccent : Rgb{0.2f - 0.08f * t, 0.25f - 0.09f * t, 0.34f - 0.11f * t}, 1);
  // d between -0.016 and 0 is the body's rim, lightened.
  if (d > -0.016f) s.over({0.45f, 0.56f, 0.72f}, 0.75f);
  if (circle(x, y, 0.74f, 0.27f, 0.024f) <= 0) s.over({0.55f, 0.9f, 1.0f}, 0.95f);
}

void paint_badge(Sample& s, float x, float y) {
  // Badge shadow, 0.02 below the badge, painted first.
  if (rounded_box(x, y, 0.68f, 0.755f, 0.17f, 0.09f, 0.075f) <= 0) s.over(kBlack, 0.55f);
  const float d = rounded_box(x, y, 0.68f, 0.735f, 0.17f, 0.09f, 0.075f);
  if (d > 0) return;
  const float p = clamp01((y - 0.57f) / 0.33f);
  s.over({0.06f - 0.03f * p, 0.16f - 0.07f * p, 0.28f - 0.1f * p}, 0.98f);
  if (d > -0.02f) s.over(kAccent, 0.95f);
  // 0.0225 is the stroke half-width; measuring to the nearest point of each segment gives the
  // round ends.
  if (monogram_distance(x, y) <= 0.0225f) {
    const float q = clamp01((y - 0.635f) / 0.2f);
    s.over({1.0f - 0.08f * q, 0.98f - 0.02f * q, 0.95f + 0.05f * q}, 1);
  }
}

Sample sample(float x, float y) {
  Sample s;
  // Outside the tile the sample stays transparent black; the tile's outer half-extent is 0.46,
  // which leaves a 0.04 margin.
  const float tile = rounded_box(x, y, 0.5f, 0.5f, 0.26f, 0.26f, 0.2f);
  if (tile > 0) return s;
  const float dx = x - 0.42f, dy = y - 0.44f;
  // h is a radial highlight centred at (0.42, 0.44) that falls to 0 at distance 0.625; i darkens
  // toward the bottom right.
  const float h = clamp01(1.0f - 1.6f * std::sqrt(dx * dx + dy * dy));
  const float i = clamp01((x + y) * 0.5f);
  s.c = {std::min(1.0f, 0.075f + 0.03f * h - 0.04f * i), std::min(1.0f, 0.115f + 0.11f * h - 0.06f * i),
         std::min(1.0f, 0.185f + 0.18f * h - 0.08f * i)};
  s.a = 1;
  // Accent rim within 0.022 of the tile edge, stronger toward the top left: the factor is 1 at the
  // origin and never below 0.2.
  if (tile > -0.022f) s.over(kAccent, 0.55f * std::clamp(1.0f - (0.6f * x + 0.4f * y), 0.2f, 1.0f));
  if (rounded_box(x, y, 0.69f, 0.185f, 0.043f, 0.023f, 0.022f) <= 0) s.over({0.98f, 0.8f, 0.08f}, 1);
  const float hump = rounded_box(x, y, 0.39f, 0.195f, 0.097f, 0.027f, 0.038f);
  if (hump <= 0) {
    s.over({0.16f, 0.21f, 0.29f}, 1);
    if (hump > -0.015f) s.over({0.38f, 0.48f, 0.62f}, 0.8f);
  }
  // Painting order is stacking order, so the lens covers the body and the badge covers both.
  paint_body(s, x, y);
  paint_lens(s, x, y);
  paint_badge(s, x, y);
  return s;
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(std::round(clamp01(v) * 255.0f), 0.0f, 255.0f)); }

}  // namespace

RgbaImage make_icon(uint32_t size) {
  RgbaImage image{size, size, PixelBytes(size_t(size) * size * 4, 0)};
  const float n = float(size);
  for (uint32_t i = 0; i < size; ++i) {
    for (uint32_t j = 0; j < size; ++j) {
      float sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0;
      for (int k = 0; k < 4; ++k) {
        // Sixteen samples at the centres of a 4 x 4 subgrid; for size 16, row 0 samples y =
        // 0.125/16, 0.375/16 and so on.
        const float y = ((float(k) + 0.5f) * 0.25f + float(i)) / n;
        for (int l = 0; l < 4; ++l) {
          const float x = ((float(l) + 0.5f) * 0.25f + float(j)) / n;
          const Sample s = sample(x, y);
          sum_a += s.a;
          // Colours are summed premultiplied, so transparent samples add nothing and the division
          // below averages by coverage.
          sum_r += s.c.r * s.a;
          sum_g += s.c.g * s.a;
          sum_b += s.c.b * s.a;
        }
      }
      uint8_t* out = &image.pixels[(size_t(i) * size + j) * 4];
      if (sum_a > 1e-6f) {
        out[0] = to_byte(sum_r / sum_a);
        out[1] = to_byte(sum_g / sum_a);
        out[2] = to_byte(sum_b / sum_a);
      }
      // Alpha is the mean coverage of the 16 samples (1/16 = 0.0625); a pixel with no coverage
      // keeps the zeroed colour.
      out[3] = to_byte(sum_a * 0.0625f);
    }
  }
  return image;
}

}  // namespace kavlo
