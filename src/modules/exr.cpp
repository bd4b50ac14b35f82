// OpenEXR through the library's RGBA interface, read from memory.
// Linear light is shown with gamma 2.2, like Radiance pictures.
#include <cstring>
#include <exception>
#include <vector>

#include <Iex.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include "modules/decoders.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec::modular {
namespace {

class MemoryStream : public Imf::IStream {
 public:
  explicit MemoryStream(Bytes data) : Imf::IStream("memory"), data_(data) {}
  bool read(char c[], int n) override {
    if (n < 0 || pos_ > data_.size() || size_t(n) > data_.size() - pos_) throw Iex::InputExc("EXR data is truncated");
    std::memcpy(c, data_.data() + pos_, size_t(n));
    pos_ += size_t(n);
    return pos_ < data_.size();
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  Bytes data_;
  uint64_t pos_ = 0;
};

}  // namespace

DecodeResult decode_exr(Bytes data) {
  try {
    MemoryStream stream(data);
    Imf::RgbaInputFile file(stream, 0);
    const Imath::Box2i window = file.dataWindow();
    const int64_t w = int64_t(window.max.x) - window.min.x + 1, h = int64_t(window.max.y) - window.min.y + 1;
    if (w <= 0 || h <= 0) return std::unexpected(std::string("EXR: invalid data window"));
    // The half-float pixels we read into are 8 bytes each.
    if (auto error = check_image_size(uint64_t(w), uint64_t(h), 8)) return std::unexpected(*error);
    std::vector<Imf::Rgba> pixels(size_t(w) * size_t(h));
    // The frame buffer is addressed by data-window coordinates; integer arithmetic keeps the
    // shifted origin well-defined.
    const uintptr_t origin =
        reinterpret_cast<uintptr_t>(pixels.data()) -
        (uintptr_t(intptr_t(window.min.x)) + uintptr_t(intptr_t(window.min.y)) * uintptr_t(w)) * sizeof(Imf::Rgba);
    file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, size_t(w));
    file.readPixels(window.min.y, window.max.y);
    RgbaImage image{uint32_t(w), uint32_t(h), PixelBytes(size_t(w) * size_t(h) * 4)};
    uint8_t* out = image.pixels.data();
    for (const Imf::Rgba& p : pixels) {
      *out++ = linear_to_8(float(p.r));
      *out++ = linear_to_8(float(p.g));
      *out++ = linear_to_8(float(p.b));
      *out++ = unit_to_8(float(p.a));
    }
    return image;
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("EXR: {}", e.what()));
  }
}

}  // namespace kavlo::codec::modular
