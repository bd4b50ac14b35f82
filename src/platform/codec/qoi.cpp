#include <cstdlib>
#include <cstring>
#include <memory>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

constexpr size_t kHeaderSize = 14;
constexpr uint8_t kEndMarker[8] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr uint64_t kMaxRun = 62;

}  // namespace

DecodeResult decode_qoi(Bytes data) {
  if (data.size() < kHeaderSize + sizeof kEndMarker) return std::unexpected(std::string("QOI data is truncated"));
  const uint64_t width = read_be32(&data[4]), height = read_be32(&data[8]);
  if (auto error = check_image_size(width, height, 4)) return std::unexpected(*error);
  // One byte codes at most a run of 62 pixels: fewer bytes cannot fill the picture.
  if ((data.size() - kHeaderSize - sizeof kEndMarker) * kMaxRun < width * height)
    return std::unexpected(std::string("QOI data is truncated"));
  // The decoder pads a stream cut short with copies of the last pixel; the end marker tells.
  if (std::memcmp(data.data() + data.size() - sizeof kEndMarker, kEndMarker, sizeof kEndMarker) != 0)
    return std::unexpected(std::string("QOI data is truncated"));
  qoi_desc desc;
  std::unique_ptr<void, decltype(&std::free)> pixels(qoi_decode(data.data(), int(data.size()), &desc, 4), std::free);
  if (!pixels) return std::unexpected(std::string("QOI: invalid header"));
  RgbaImage image{desc.width, desc.height, {}};
  const auto* bytes = static_cast<const uint8_t*>(pixels.get());
  image.pixels.assign(bytes, bytes + size_t(desc.width) * desc.height * 4);
  return image;
}

}  // namespace kavlo::codec
