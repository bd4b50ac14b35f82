// Box-filter resampling: each target pixel is the area-weighted average of the source pixels it
// covers. Separable: rows are reduced first (the big pass), then columns.
#include <algorithm>
#include <cmath>
#include <vector>

#include <tbb/parallel_for.h>

#include "platform/codec.h"

namespace kavlo::codec {
namespace {

// The source span one target index covers, with the covered length of each source index.
struct Span {
  uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Span> spans(uint32_t source, uint32_t target) {
  std::vector<Span> out(target);
  const double scale = double(source) / target;
  for (uint32_t t = 0; t < target; ++t) {
    const double start = t * scale, end = std::min<double>(source, (t + 1) * scale);
    Span& s = out[t];
    s.first = std::min(source - 1, uint32_t(start));
    for (uint32_t i = s.first; i < source && i < end; ++i) {
      const double covered = std::min<double>(end, i + 1) - std::max<double>(start, i);
      if (covered > 0) s.weights.push_back(float(covered / scale));
    }
    if (s.weights.empty()) s.weights.push_back(1.0f);
  }
  return out;
}

// line += src * weight, in fixed-size blocks the compiler turns into vector code.
void accumulate(float* __restrict line, const uint8_t* __restrict src, size_t n, float weight) {
  constexpr size_t kBlock = 16;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) line[i + k] += float(src[i + k]) * weight;
  for (; i < n; ++i) line[i] += float(src[i]) * weight;
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

RgbaImage box_thumbnail(const RgbaImage& source, uint32_t width, uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * height * 4);
  if (source.width == 0 || source.height == 0) return out;

  const auto rows = spans(source.height, height);
  const auto cols = spans(source.width, width);
  const size_t src_stride = size_t(source.width) * 4;

  tbb::parallel_for(uint32_t(0), height, [&](uint32_t ty) {
    // One target row: the weighted sum of its source rows, then reduced along the row.
    std::vector<float> line(src_stride, 0.0f);
    const Span& r = rows[ty];
    for (size_t k = 0; k < r.weights.size(); ++k)
      accumulate(line.data(), source.pixels.data() + (r.first + k) * src_stride, src_stride, r.weights[k]);
    uint8_t* dst = out.pixels.data() + size_t(ty) * width * 4;
    for (uint32_t tx = 0; tx < width; ++tx) {
      const Span& c = cols[tx];
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const float* px = line.data() + (c.first + k) * 4;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += px[ch] * c.weights[k];
      }
      for (int ch = 0; ch < 4; ++ch) dst[tx * 4 + ch] = to_byte(acc[ch]);
    }
  });
  return out;
}

}  // namespace kavlo::codec
