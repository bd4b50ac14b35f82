// Box-filter resampling: each target pixel is the area-weighted average of the source pixels it
// covers. Separable: rows are reduced first (the big pass), then columns.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <tbb/parallel_for.h>

#include "platform/codec.h"

namespace kavlo::codec {
namespace {

// The source span one target index covers. Only its first and last source index can be partly
// covered, so three weights describe it however wide it is.
struct Span {
  uint32_t first = 0, count = 1;
  float head = 1.0f, body = 0.0f, tail = 1.0f;
  float weight(uint32_t k) const { return k == 0 ? head : k + 1 == count ? tail : body; }
  uint32_t end() const { return first + count; }
};

// `covered` (at most `source`) is the part of the source pixels spread over the target.
std::vector<Span> spans(uint32_t source, double covered_extent, uint32_t target) {
  std::vector<Span> out(target);
  const double scale = covered_extent / target;
  for (uint32_t t = 0; t < target; ++t) {
    const double start = t * scale, end = std::min<double>(covered_extent, (t + 1) * scale);
    const auto covered = [&](uint32_t i) {
      return float((std::min<double>(end, i + 1) - std::max<double>(start, i)) / scale);
    };
    Span& s = out[t];
    s.first = std::min(source - 1, uint32_t(start));
    const uint32_t last = std::min<uint32_t>(source - 1, uint32_t(std::max<double>(std::ceil(end), 1.0)) - 1);
    if (last < s.first || end <= start) continue;  // one source pixel at full weight
    s.count = last - s.first + 1;
    s.head = covered(s.first);
    s.tail = covered(last);
    s.body = float(1.0 / scale);
  }
  return out;
}

// Source pixels summed at once for one target row: bounds the float line however wide the source.
constexpr uint32_t kStripPixels = 4096;

// line += src * weight, in fixed-size blocks the compiler turns into vector code.
void accumulate(float* __restrict line, const uint8_t* __restrict src, size_t n, float weight) {
  constexpr size_t kBlock = 16;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) line[i + k] += float(src[i + k]) * weight;
  for (; i < n; ++i) line[i] += float(src[i]) * weight;
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Asks `stop` before each target row; none once it said so.
std::optional<RgbaImage> resample(const RgbaImage& source, uint32_t width, uint32_t height, double covered_w,
                                  double covered_h, const StopCheck& stop) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  RgbaImage out;
  out.width = width;
  out.height = height;
  if (source.width == 0 || source.height == 0) {
    out.pixels.resize(size_t(width) * height * 4, 0);
    return out;
  }
  out.pixels.resize(size_t(width) * height * 4);

  const auto rows = spans(source.height, std::clamp<double>(covered_h, 1.0, source.height), height);
  const auto cols = spans(source.width, std::clamp<double>(covered_w, 1.0, source.width), width);
  const size_t src_stride = size_t(source.width) * 4;

  std::atomic<bool> stopped = false;
  tbb::parallel_for(uint32_t(0), height, [&](uint32_t ty) {
    if (stopped.load(std::memory_order_relaxed) || stop()) {
      stopped = true;
      return;
    }
    // One target row, a strip of target columns at a time: the weighted sum of the strip's source
    // rows, then reduced along the strip.
    std::vector<float> line;
    const Span& r = rows[ty];
    uint8_t* dst = out.pixels.data() + size_t(ty) * width * 4;
    for (uint32_t tx0 = 0; tx0 < width;) {
      const uint32_t x0 = cols[tx0].first;
      uint32_t tx1 = tx0 + 1;
      while (tx1 < width && cols[tx1].end() - x0 <= kStripPixels) ++tx1;
      const size_t n = size_t(cols[tx1 - 1].end() - x0) * 4;
      line.assign(n, 0.0f);
      for (uint32_t k = 0; k < r.count; ++k)
        accumulate(line.data(), source.pixels.data() + (r.first + k) * src_stride + size_t(x0) * 4, n, r.weight(k));
      for (uint32_t tx = tx0; tx < tx1; ++tx) {
        const Span& c = cols[tx];
        float acc[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < c.count; ++k) {
          const float* px = line.data() + size_t(c.first - x0 + k) * 4;
          for (int ch = 0; ch < 4; ++ch) acc[ch] += px[ch] * c.weight(k);
        }
        for (int ch = 0; ch < 4; ++ch) dst[tx * 4 + ch] = to_byte(acc[ch]);
      }
      tx0 = tx1;
    }
  });
  if (stopped) return std::nullopt;
  return out;
}

}  // namespace

RgbaImage box_thumbnail(const RgbaImage& source, uint32_t width, uint32_t height) {
  return box_thumbnail(source, width, height, source.width, source.height);
}

RgbaImage box_thumbnail(const RgbaImage& source, uint32_t width, uint32_t height, double covered_w, double covered_h) {
  return *resample(source, width, height, covered_w, covered_h, {});
}

std::optional<RgbaImage> box_thumbnail(const RgbaImage& source, uint32_t width, uint32_t height,
                                       const StopCheck& stop) {
  return resample(source, width, height, source.width, source.height, stop);
}

}  // namespace kavlo::codec
