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

Texture Texture::create_blank(std::shared_ptr<TextureStore> store, std::string_view name, uint32_t width,
                              uint32_t height) {
  Texture texture;
  texture.id_ = store->create_blank(name, width, height);
  texture.store_ = std::move(store);
  texture.width_ = width;
  texture.height_ = height;
  return texture;
}

uint32_t Texture::upload_rows(const RgbaImage& picture, uint32_t first_row, uint32_t rows) {
  check_pixels(width_, height_, picture.pixels);
  if (!store_ || picture.width != width_ || picture.height != height_) {
    std::fprintf(stderr, "kavlo: rows of a %ux%u picture for a %ux%u texture\n", picture.width, picture.height,
                 width_, height_);
    std::abort();
  }
  if (first_row >= height_) return height_;
  return store_->upload_rows(id_, width_, height_, picture.pixels, first_row, std::max(rows, 1u));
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

uint32_t band_end(uint32_t first_row, uint32_t rows, uint32_t height, uint32_t step) {
  return uint32_t(std::min<uint64_t>(height, (uint64_t(first_row) + rows + step - 1) / step * step));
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

uint32_t shrunk_side(uint32_t side, uint32_t step) { return (side + step - 1) / step; }

// A picture larger than the GPU takes would draw black: it goes up shrunk to fit, and the texture
// keeps its size for the layout. `rgba` may be null: the pixels come later.
void upload(GLuint name, uint32_t width, uint32_t height, const uint8_t* rgba) {
  std::vector<uint8_t> shrunk;
  const uint32_t step = shrink_step(width, height, max_texture_size());
  if (step > 1 && rgba) {
    shrunk = shrink(width, height, std::span(rgba, size_t(width) * height * 4), step);
    rgba = shrunk.data();
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(shrunk_side(width, step)), GLsizei(shrunk_side(height, step)), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

GLuint new_texture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return name;
}

}  // namespace

ImTextureID GlTextureStore::create(std::string_view, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  ++changes_;
  const GLuint name = new_texture();
  upload(name, width, height, rgba.data());
  return reinterpret_cast<ImTextureID>(uintptr_t(name));
}

ImTextureID GlTextureStore::create_blank(std::string_view, uint32_t width, uint32_t height) {
  ++changes_;
  const GLuint name = new_texture();
  upload(name, width, height, nullptr);
  return reinterpret_cast<ImTextureID>(uintptr_t(name));
}

void GlTextureStore::update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (closed_) return;
  ++changes_;
  upload(gl_name(id), width, height, rgba.data());
}

uint32_t GlTextureStore::upload_rows(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                     uint32_t first_row, uint32_t rows) {
  if (closed_) return height;
  ++changes_;
  // A shrunk texture takes whole blocks of rows: bands start and end on a block's edge.
  const uint32_t step = shrink_step(width, height, max_texture_size());
  const uint32_t end = band_end(first_row, rows, height, step);
  std::span<const uint8_t> band = rgba.subspan(size_t(first_row) * width * 4, size_t(end - first_row) * width * 4);
  std::vector<uint8_t> shrunk;
  if (step > 1) {
    shrunk = shrink(width, end - first_row, band, step);
    band = shrunk;
  }
  glBindTexture(GL_TEXTURE_2D, gl_name(id));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(first_row / step), GLsizei(shrunk_side(width, step)),
                  GLsizei(shrunk_side(end - first_row, step)), GL_RGBA, GL_UNSIGNED_BYTE, band.data());
  return end;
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
  textures_[id] = TextureRecord{std::string(name), width, height, 0, height};
  created_.push_back(textures_[id]);
  return reinterpret_cast<ImTextureID>(id);
}

ImTextureID FakeTextureStore::create_blank(std::string_view name, uint32_t width, uint32_t height) {
  const uintptr_t id = next_++;
  textures_[id] = TextureRecord{std::string(name), width, height, 0, 0};
  created_.push_back(textures_[id]);
  return reinterpret_cast<ImTextureID>(id);
}

uint32_t FakeTextureStore::upload_rows(ImTextureID id, uint32_t, uint32_t height, std::span<const uint8_t>,
                                       uint32_t first_row, uint32_t rows) {
  TextureRecord& record = textures_.at(reinterpret_cast<uintptr_t>(id));
  if (first_row != record.rows) {
    std::fputs("kavlo: a band does not follow the one before\n", stderr);
    std::abort();
  }
  record.rows = std::min(height, first_row + rows);
  ++record.bands;
  return record.rows;
}

void FakeTextureStore::update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t>) {
  TextureRecord& record = textures_.at(reinterpret_cast<uintptr_t>(id));
  record.width = width;
  record.height = height;
  record.rows = height;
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
