#include "platform/shell/textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <utility>

namespace kavlo {

namespace {

void check_pixels(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (rgba.size() != size_t(width) * height * 4) {
    std::fprintf(stderr, "kavlo: texture of %ux%u given %zu bytes\n", width, height, rgba.size());
    std::abort();
  }
}

}  // namespace

Texture Texture::create(std::shared_ptr<TextureStore> store, std::string_view name, uint32_t width,
                        uint32_t height, std::span<const uint8_t> rgba) {
  check_pixels(width, height, rgba);
  Texture texture;
  texture.id_ = store->create(name, width, height, rgba);
  texture.store_ = std::move(store);
  texture.width_ = width;
  texture.height_ = height;
  return texture;
}

Texture::Texture(Texture&& other) noexcept
    : store_(std::move(other.store_)),
      id_(std::exchange(other.id_, ImTextureID{})),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    release();
    store_ = std::move(other.store_);
    id_ = std::exchange(other.id_, ImTextureID{});
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

Texture::~Texture() { release(); }

void Texture::release() {
  if (store_ && id_ != ImTextureID{}) store_->destroy(id_);
  store_.reset();
  id_ = ImTextureID{};
  width_ = height_ = 0;
}

void Texture::replace(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  check_pixels(width, height, rgba);
  if (!store_) {
    std::fputs("kavlo: replace() on an empty texture\n", stderr);
    std::abort();
  }
  store_->update(id_, width, height, rgba);
  width_ = width;
  height_ = height;
}

void TextureStore::release_retired() {
  for (ImTextureID id : std::exchange(retired_, {})) free(id);
}

bool TextureStore::is_retired(ImTextureID id) const {
  return std::find(retired_.begin(), retired_.end(), id) != retired_.end();
}

namespace shell {

uint32_t shrink_step(uint32_t width, uint32_t height, uint32_t limit) {
  const uint32_t longest = std::max(width, height);
  return longest <= limit ? 1 : (longest + limit - 1) / limit;
}

std::vector<uint8_t> shrink(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, uint32_t step) {
  const uint32_t w = (width + step - 1) / step, h = (height + step - 1) / step;
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The mean of the source block (cut at the right and bottom edges).
      uint32_t sum[4] = {}, n = 0;
      for (uint32_t sy = y * step; sy < std::min(height, (y + 1) * step); ++sy)
        for (uint32_t sx = x * step; sx < std::min(width, (x + 1) * step); ++sx, ++n)
          for (int c = 0; c < 4; ++c) sum[c] += rgba[(size_t(sy) * width + sx) * 4 + c];
      for (int c = 0; c < 4; ++c) out[(size_t(y) * w + x) * 4 + c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
  return out;
}

namespace {

GLuint gl_name(ImTextureID id) { return GLuint(reinterpret_cast<uintptr_t>(id)); }

uint32_t max_texture_size() {
  static const uint32_t size = [] {
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    return value > 0 ? uint32_t(value) : 4096u;
  }();
  return size;
}

void upload(GLuint name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  // A picture larger than the GPU takes would draw black: it goes up shrunk to fit, and the
  // texture keeps its size for the layout.
  std::vector<uint8_t> shrunk;
  const uint32_t step = shrink_step(width, height, max_texture_size());
  if (step > 1) {
    shrunk = shrink(width, height, rgba, step);
    width = (width + step - 1) / step;
    height = (height + step - 1) / step;
    rgba = shrunk;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.data());
}

}  // namespace

ImTextureID GlTextureStore::create(std::string_view, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  ++changes_;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  upload(name, width, height, rgba);
  return reinterpret_cast<ImTextureID>(uintptr_t(name));
}

void GlTextureStore::update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (closed_) return;
  ++changes_;
  upload(gl_name(id), width, height, rgba);
}

void GlTextureStore::free(ImTextureID id) {
  if (closed_) return;
  ++changes_;
  const GLuint name = gl_name(id);
  glDeleteTextures(1, &name);
}

ImTextureID FakeTextureStore::create(std::string_view name, uint32_t width, uint32_t height,
                                     std::span<const uint8_t>) {
  const uintptr_t id = next_++;
  textures_[id] = TextureRecord{std::string(name), width, height, 0};
  return reinterpret_cast<ImTextureID>(id);
}

void FakeTextureStore::update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t>) {
  TextureRecord& record = textures_.at(reinterpret_cast<uintptr_t>(id));
  record.width = width;
  record.height = height;
  ++record.updates;
}

void FakeTextureStore::free(ImTextureID id) {
  if (textures_.erase(reinterpret_cast<uintptr_t>(id)) == 0) {
    std::fputs("kavlo: a texture freed twice\n", stderr);
    std::abort();
  }
}

std::vector<TextureRecord> FakeTextureStore::live() const {
  std::vector<TextureRecord> out;
  for (const auto& [id, record] : textures_)
    if (!is_retired(reinterpret_cast<ImTextureID>(id))) out.push_back(record);
  return out;
}

bool FakeTextureStore::allocated(ImTextureID id) const {
  return textures_.contains(reinterpret_cast<uintptr_t>(id));
}

}  // namespace shell
}  // namespace kavlo
