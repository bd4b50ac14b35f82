#include "platform/shell/textures.h"

#include <GL/gl.h>

#include <cstdio>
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

namespace shell {

namespace {

GLuint gl_name(ImTextureID id) { return GLuint(reinterpret_cast<uintptr_t>(id)); }

void upload(GLuint name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.data());
}

}  // namespace

ImTextureID GlTextureStore::create(std::string_view, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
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
  if (!closed_) upload(gl_name(id), width, height, rgba);
}

void GlTextureStore::destroy(ImTextureID id) {
  if (closed_) return;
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

void FakeTextureStore::destroy(ImTextureID id) {
  if (textures_.erase(reinterpret_cast<uintptr_t>(id)) == 0) {
    std::fputs("kavlo: a texture freed twice\n", stderr);
    std::abort();
  }
}

std::vector<TextureRecord> FakeTextureStore::live() const {
  std::vector<TextureRecord> out;
  for (const auto& [id, record] : textures_) out.push_back(record);
  return out;
}

}  // namespace shell
}  // namespace kavlo
