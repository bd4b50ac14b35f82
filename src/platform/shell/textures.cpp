/*
 * Textures own GPU pictures through a shared TextureStore and free them on release; the GL store
 * keeps the real ones and a fake store keeps records for tests. A picture wider or taller than the
 * GPU limit is uploaded shrunk by a whole step, each texel the rounded mean of its block, while
 * the Texture keeps the full size for layout. A tall picture can go up in bands: band_rows rounds
 * each band to block edges and stores one block of rows beyond each side. Freed GL pictures are
 * kept as up to two spares, so that a later picture of the same stored size refills existing
 * storage instead of allocating anew.
 */
#include "platform/shell/textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kavlo {

namespace {

// Every caller passes tightly packed RGBA rows, so anything but exactly width*height*4 bytes ends
// the process rather than reading past or short of the span.
void check_pixels(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (rgba.size() != size_t(width) * height * 4) {
    std::fprintf(stderr, "kavlo: texture of %ux%u given %zu bytes\n", width, height, rgba.size());
    std::abort();
  }
}

}  // namespace

Texture Texture::create(std::shared_ptr<TextureStore> store, std::string_view name, uint32_t width, uint32_t height,
                        std::span<const uint8_t> rgba) {
  check_pixels(width, height, rgba);
  Texture texture;
  // The store is used before it is moved into the texture, so this order matters.
  texture.id_ = store->create(name, width, height, rgba);
  texture.store_ = std::move(store);
  texture.width_ = width;
  texture.height_ = height;
  return texture;
}

Band Texture::create_band(std::shared_ptr<TextureStore> store, std::string_view name, const RgbaImage& picture,
                          uint32_t first_row, uint32_t rows) {
  check_pixels(picture.width, picture.height, picture.pixels);
  // A band must start inside the picture; `rows` of 0 is raised to 1 so that each band covers at
  // least one row.
  if (first_row >= picture.height) {
    std::fprintf(stderr, "kavlo: a band from row %u of a picture %u high\n", first_row, picture.height);
    std::abort();
  }
  const BandMade made =
      store->create_band(name, picture.width, picture.height, picture.pixels, first_row, std::max(rows, 1u));
  Band band{Texture(), made.end_row, made.place};
  band.texture.id_ = made.id;
  band.texture.store_ = std::move(store);
  band.texture.width_ = picture.width;
  // The texture is as high as the stored texel rows, not the picture, because a band holds only
  // its own rows plus a margin.
  band.texture.height_ = made.texture_height;
  return band;
}

// The source is left with no store and a null id, so its destructor frees nothing twice.
Texture::Texture(Texture&& other) noexcept
    : store_(std::move(other.store_)),
      id_(std::exchange(other.id_, ImTextureID{})),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    // The texture this one held is given back to its store first; otherwise it would never be
    // freed.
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
  // A default-made or moved-from texture has no store or a null id and frees nothing.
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

Texture Texture::create_target(std::shared_ptr<TextureStore> store, std::string_view name, uint32_t width,
                               uint32_t height) {
  Texture texture;
  texture.id_ = store->create_target(name, width, height);
  texture.store_ = std::move(store);
  texture.width_ = width;
  texture.height_ = height;
  return texture;
}

void Texture::drawn() {
  if (store_) store_->drawn(id_);
}

void Texture::replace_bgra(size_t stride, std::span<const uint8_t> bgra) {
  // Rows may be padded: `stride` is in bytes, at least four per pixel of the current width, and
  // `height_` rows of it must be present. The size stays as it is.
  if (!store_ || stride < size_t(width_) * 4 || bgra.size() < stride * height_) {
    std::fprintf(stderr, "kavlo: %zu bytes %zu apart for a %ux%u texture\n", bgra.size(), stride, width_, height_);
    std::abort();
  }
  store_->update_bgra(id_, width_, height_, stride, bgra);
}

void draw_unblended(ImDrawList* dl, const std::function<void()>& draw) {
  // The callback runs when the renderer reaches this point of the draw list, so only the commands
  // added by `draw` are drawn without blending.
  dl->AddCallback([](const ImDrawList*, const ImDrawCmd*) { glDisable(GL_BLEND); }, nullptr);
  draw();
  // The renderer sets its state up again, blending included.
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void TextureStore::release_retired() {
  // The list is swapped out for an empty one before freeing, so each id is freed once and
  // `retired_` is empty afterwards.
  for (ImTextureID id : std::exchange(retired_, {})) free(id);
}

bool TextureStore::is_retired(ImTextureID id) const {
  return std::find(retired_.begin(), retired_.end(), id) != retired_.end();
}

namespace shell {

uint32_t shrink_step(uint32_t width, uint32_t height, uint32_t limit) {
  const uint32_t longest = std::max(width, height);
  // Rounds up so the longest side fits: 10000 by 3000 with a limit of 4096 gives (10000+4095)/4096
  // = 3, and 10000/3 rounds up to 3334 texels.
  return longest <= limit ? 1 : (longest + limit - 1) / limit;
}

std::vector<uint8_t> shrink(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, uint32_t step) {
  // Sides are rounded up, so a width of 5 with step 2 gives 3 texels, the last made from a single
  // source column.
  const uint32_t w = (width + step - 1) / step, h = (height + step - 1) / step;
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The mean of the source block (cut at the right and bottom edges).
      uint32_t sum[4] = {}, n = 0;
      for (uint32_t sy = y * step; sy < std::min(height, (y + 1) * step); ++sy)
        for (uint32_t sx = x * step; sx < std::min(width, (x + 1) * step); ++sx, ++n)
          for (int c = 0; c < 4; ++c) sum[c] += rgba[(size_t(sy) * width + sx) * 4 + c];
      // `n` counts the pixels actually summed, so edge blocks average fewer pixels; adding n/2
      // rounds to the nearest value.
      for (int c = 0; c < 4; ++c) out[(size_t(y) * w + x) * 4 + c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
  return out;
}

uint32_t band_end(uint32_t first_row, uint32_t rows, uint32_t height, uint32_t step) {
  // Rounds first_row+rows up to a multiple of `step`, in 64 bits so the sum cannot wrap, then
  // stops at the picture's end. With step 3, rows 0 to 100 give 102.
  return uint32_t(std::min<uint64_t>(height, (uint64_t(first_row) + rows + step - 1) / step * step));
}

namespace {

uint32_t shrunk_side(uint32_t side, uint32_t step) { return (side + step - 1) / step; }

}  // namespace

BandRows band_rows(uint32_t first_row, uint32_t rows, uint32_t height, uint32_t step) {
  BandRows out;
  out.end = band_end(first_row, rows, height, step);
  // `first_row` lies on a block's edge, so one block up does too.
  out.stored_first = first_row >= step ? first_row - step : 0;
  // With height 10, step 2, first_row 4 and rows 3: end is 8, the stored rows are 2 to 10, total
  // is 5, top 2, bottom 4, stored_top 1 and stored_rows 4, so place is 0.4, 0.8, 0.25, 0.75.
  out.stored_end = uint32_t(std::min<uint64_t>(height, uint64_t(out.end) + step));
  // In texel rows, where the whole shrunk texture would have them.
  const uint32_t total = shrunk_side(height, step), top = first_row / step, bottom = shrunk_side(out.end, step);
  const uint32_t stored_top = out.stored_first / step, stored_rows = shrunk_side(out.stored_end, step) - stored_top;
  out.place = BandPlace{float(top) / float(total), float(bottom) / float(total),
                        float(top - stored_top) / float(stored_rows), float(bottom - stored_top) / float(stored_rows)};
  return out;
}

namespace {

// The id holds the GL texture name as an integer.
GLuint gl_name(ImTextureID id) { return GLuint(reinterpret_cast<uintptr_t>(id)); }

uint32_t max_texture_size() {
  // Asked of the current context once and kept for the process; a value that is not positive falls
  // back to 4096.
  static const uint32_t size = [] {
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    return value > 0 ? uint32_t(value) : 4096u;
  }();
  return size;
}

// The most freed pictures kept for reuse.
constexpr std::size_t kSpares = 2;

// A picture larger than the GPU takes would draw black: it goes up shrunk by `step` to fit, and
// the texture keeps its size for the layout. `refill` writes into the texture's storage as it is,
// which must have the shrunk size.
void upload(GLuint name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba, uint32_t step,
            bool refill = false) {
  std::vector<uint8_t> shrunk;
  if (step > 1) {
    shrunk = shrink(width, height, rgba, step);
    // `rgba` now views `shrunk`, which stays alive until the upload ends.
    rgba = shrunk;
  }
  const auto w = GLsizei(shrunk_side(width, step)), h = GLsizei(shrunk_side(height, step));
  glBindTexture(GL_TEXTURE_2D, name);
  // Unpack state is set on every upload because update_bgra sets the alignment to 4 and a row
  // length of its own.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (refill) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
}

uint32_t picture_step(uint32_t width, uint32_t height) { return shrink_step(width, height, max_texture_size()); }

GLuint new_texture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Only level 0 is ever filled, so the texture is complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return name;
}

}  // namespace

ImTextureID GlTextureStore::create(std::string_view, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  // A spare is usable only if its stored texel size matches, so the same size refills the same
  // storage.
  ImTextureID id = take_spare(stored_size(width, height));
  if (id == ImTextureID{}) {
    id = reinterpret_cast<ImTextureID>(uintptr_t(new_texture()));
    // An empty size never matches, so fill allocates storage with glTexImage2D.
    pictures_[id] = Stored{};  // no storage yet
  }
  fill(id, width, height, rgba);
  return id;
}

GlTextureStore::Stored GlTextureStore::stored_size(uint32_t width, uint32_t height) {
  const uint32_t step = picture_step(width, height);
  return Stored{shrunk_side(width, step), shrunk_side(height, step)};
}

ImTextureID GlTextureStore::take_spare(Stored size) {
  const auto it = std::ranges::find_if(spares_, [&](const Spare& spare) { return spare.size == size; });
  if (it == spares_.end()) return ImTextureID{};
  const Spare spare = *it;
  spares_.erase(it);
  // The spare is tracked as a picture again, so a later free can make it a spare once more.
  pictures_[spare.id] = spare.size;
  return spare.id;
}

// Into the texture's storage where it has the size already, else into storage made anew.
void GlTextureStore::fill(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  ++changes_;
  const Stored size = stored_size(width, height);
  const auto picture = pictures_.find(id);  // bands are not kept as pictures
  // An update to a band or render target finds no entry and always gets new storage; only pictures
  // record their new size.
  const bool refill = picture != pictures_.end() && picture->second == size;
  upload(gl_name(id), width, height, rgba, picture_step(width, height), refill);
  if (picture != pictures_.end()) picture->second = size;
}

BandMade GlTextureStore::create_band(std::string_view, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                     uint32_t first_row, uint32_t rows) {
  ++changes_;
  // A shrunk picture's bands start and end on a block's edge.
  const uint32_t step = picture_step(width, height);
  // The step comes from the whole picture, so every band is shrunk on the same block grid as the
  // others.
  const BandRows band = band_rows(first_row, rows, height, step);
  const uint32_t stored = band.stored_end - band.stored_first;
  const GLuint name = new_texture();
  upload(name, width, stored, rgba.subspan(size_t(band.stored_first) * width * 4, size_t(stored) * width * 4), step);
  // The height returned is the band's stored rows in texels.
  return BandMade{reinterpret_cast<ImTextureID>(uintptr_t(name)), band.end, shrunk_side(stored, step), band.place};
}

// Mesa's software renderers, by the names they give.
bool GlTextureStore::software_gl() const {
  if (!software_) {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A context that reports no renderer counts as hardware.
    const std::string_view name = renderer ? renderer : "";
    software_ = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos ||
                name.find("Software Rasterizer") != name.npos;
  }
  return *software_;
}

// Not kept as a picture: it is not used again for one when freed.
ImTextureID GlTextureStore::create_target(std::string_view, uint32_t width, uint32_t height) {
  ++changes_;
  const GLuint name = new_texture();
  // Storage is allocated with no pixels, so its contents stay undefined until something is drawn
  // into it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return reinterpret_cast<ImTextureID>(uintptr_t(name));
}

void GlTextureStore::update_bgra(ImTextureID id, uint32_t width, uint32_t height, size_t stride,
                                 std::span<const uint8_t> bgra) {
  if (closed_) return;
  ++changes_;
  glBindTexture(GL_TEXTURE_2D, gl_name(id));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // GL_UNPACK_ROW_LENGTH is counted in pixels, so the byte stride is divided by four; it is reset
  // afterwards so later RGBA uploads read packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(stride / 4));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlTextureStore::update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (closed_) return;
  fill(id, width, height, rgba);
}

void GlTextureStore::free(ImTextureID id) {
  if (closed_) return;
  ++changes_;
  GLuint name = gl_name(id);
  // A picture becomes the newest spare; when that makes three, the oldest is deleted instead.
  // Bands and targets are deleted at once.
  if (auto picture = pictures_.extract(id)) {
    spares_.push_front(Spare{id, picture.mapped()});
    if (spares_.size() <= kSpares) return;
    name = gl_name(spares_.back().id);
    spares_.pop_back();
  }
  glDeleteTextures(1, &name);
}

ImTextureID FakeTextureStore::create(std::string_view name, uint32_t width, uint32_t height,
                                     std::span<const uint8_t> rgba) {
  // Ids count up from 0x1000, so no id is null and none is used twice.
  const uintptr_t id = next_++;
  textures_[id] = TextureRecord{std::string(name), width, height, 0, 0, pixel_hash(rgba)};
  created_.push_back(textures_[id]);
  return reinterpret_cast<ImTextureID>(id);
}

BandMade FakeTextureStore::create_band(std::string_view name, uint32_t width, uint32_t height,
                                       std::span<const uint8_t> rgba, uint32_t first_row, uint32_t rows) {
  // With step 1 the band stores one row beyond each side: first_row 5, rows 10 and height 100 give
  // end 15 and stored rows 4 to 16.
  const BandRows band = band_rows(first_row, rows, height, 1);
  const uintptr_t id = next_++;
  const uint32_t stored = band.stored_end - band.stored_first;
  const auto held = rgba.subspan(size_t(band.stored_first) * width * 4, size_t(stored) * width * 4);
  textures_[id] = TextureRecord{std::string(name), width, stored, 0, band.stored_first, pixel_hash(held)};
  created_.push_back(textures_[id]);
  return BandMade{reinterpret_cast<ImTextureID>(id), band.end, textures_[id].height, band.place};
}

void FakeTextureStore::update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  // at() throws for an id that was never made or is already freed.
  TextureRecord& record = textures_.at(reinterpret_cast<uintptr_t>(id));
  record.width = width;
  record.height = height;
  record.content = pixel_hash(rgba);
  ++record.updates;
}

ImTextureID FakeTextureStore::create_target(std::string_view name, uint32_t width, uint32_t height) {
  return create(name, width, height, {});
}

// Drawing into a target is counted with the updates.
void FakeTextureStore::drawn(ImTextureID id) { ++textures_.at(reinterpret_cast<uintptr_t>(id)).updates; }

void FakeTextureStore::update_bgra(ImTextureID id, uint32_t width, uint32_t height, size_t, std::span<const uint8_t>) {
  update(id, width, height, {});
}

void FakeTextureStore::free(ImTextureID id) {
  // An id not in the table was never made or is already freed, and this ends the process.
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

bool FakeTextureStore::allocated(ImTextureID id) const { return textures_.contains(reinterpret_cast<uintptr_t>(id)); }

std::optional<TextureRecord> FakeTextureStore::record(ImTextureID id) const {
  const auto it = textures_.find(reinterpret_cast<uintptr_t>(id));
  if (it == textures_.end()) return std::nullopt;
  return it->second;
}

}  // namespace shell
}  // namespace kavlo
