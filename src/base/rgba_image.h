#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kavlo {

// Leaves elements made by resize or a count uninitialised: a decoder writes every byte of its
// picture, and zeroing a 24 MP picture first costs a good part of its decode. Whoever makes
// pixels this way must write each of them (or clear them, as with resize(n, 0)).
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}

  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(at)) U;
    } else {
      std::construct_at(at, std::forward<Args>(args)...);
    }
  }
};

using PixelBytes = std::vector<uint8_t, UninitAllocator<uint8_t>>;

// Decoded pixels: straight (not premultiplied) RGBA8, rows top to bottom, no padding.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelBytes pixels;  // width * height * 4 bytes
};

}  // namespace kavlo
