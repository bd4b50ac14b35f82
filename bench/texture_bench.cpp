// What showing a 24 MP picture costs the UI thread in texture work, with the GL driver in use
// (needs DISPLAY, else skipped; bench/texture_bench.sh gives it an Xvfb): the whole picture made
// as one texture (what every step did before), its screen copy as one texture (what a step does
// now), one band of rows as a texture of its own, a whole picture of 24 or 50 MP uploaded in bands
// a frame's share at a time as a zoom past the screen copy does it (the frames that takes and the
// longest frame's upload), freeing a whole picture's bands, and making the screen copy (on the
// loader thread, next to the decode). The parts of a band's cost are timed apart: the storage
// alone in fresh memory, rows copied into storage made beforehand (in the layout the driver keeps
// and as BGRA words), storage then rows, and rows through a pixel buffer.
//
//   bench/texture_bench.sh [BUILD_DIR]
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "band_upload.h"
#include "platform/shell/textures.h"
#include "screen_copy.h"

namespace kavlo {
namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr ScreenBox kScreen{1920, 1080};

LoadedImage photo() {
  LoadedImage loaded;
  loaded.image.width = kWidth;
  loaded.image.height = kHeight;
  loaded.image.pixels.resize(size_t(kWidth) * kHeight * 4);
  for (size_t i = 0; i < loaded.image.pixels.size(); ++i) loaded.image.pixels[i] = uint8_t(i * 7 / 5);
  loaded.width = kWidth;
  loaded.height = kHeight;
  add_screen_copy(loaded, kScreen);
  return loaded;
}

const LoadedImage& shared_photo() {
  static const LoadedImage loaded = photo();
  return loaded;
}

// A hidden window's GL 3.3 context for the duration of one benchmark.
struct GlContext {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  explicit GlContext(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) {
      state.SkipWithError("needs a display");
      return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) state.SkipWithError("no OpenGL 3.3 context");
  }
  ~GlContext() {
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  explicit operator bool() const { return gl != nullptr; }
};

void finish(shell::GlTextureStore& store) {
  glFinish();
  store.release_retired();
}

// Argument 0: the whole picture; 1: its screen copy.
void BM_MakeTexture(benchmark::State& state) {
  const LoadedImage& loaded = shared_photo();
  GlContext gl(state);
  if (!gl) return;
  auto store = std::make_shared<shell::GlTextureStore>();
  const RgbaImage& image = state.range(0) == 0 ? loaded.image : *loaded.screen;
  for (auto _ : state) {
    Texture texture = Texture::create(store, "photo", image.width, image.height, image.pixels);
    glFinish();
    state.PauseTiming();
    texture = Texture();
    finish(*store);
    state.ResumeTiming();
  }
  state.counters["width"] = image.width;
}

// Each band of the argument's rows as a texture of its own, the bands in order as a zoom makes
// them; the time is per band.
void BM_MakeBand(benchmark::State& state) {
  const LoadedImage& loaded = shared_photo();
  GlContext gl(state);
  if (!gl) return;
  auto store = std::make_shared<shell::GlTextureStore>();
  const auto rows = uint32_t(state.range(0));
  std::vector<Band> bands;
  for (auto _ : state) {
    if (!bands.empty() && bands.back().end_row >= kHeight) {
      state.PauseTiming();
      bands.clear();
      finish(*store);
      state.ResumeTiming();
    }
    bands.push_back(Texture::create_band(store, "photo", loaded.image, bands.empty() ? 0 : bands.back().end_row, rows));
    glFinish();
  }
  state.counters["MB"] = double(rows + 2) * kWidth * 4 / 1e6;
}

// Freeing all bands of the whole picture at once, as the frame after a step does.
void BM_FreeBands(benchmark::State& state) {
  const LoadedImage& loaded = shared_photo();
  GlContext gl(state);
  if (!gl) return;
  auto store = std::make_shared<shell::GlTextureStore>();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Band> bands;
    for (uint32_t row = 0; row < kHeight; row = bands.back().end_row)
      bands.push_back(Texture::create_band(store, "photo", loaded.image, row, 347));
    glFinish();
    state.ResumeTiming();
    bands.clear();
    finish(*store);
  }
}

constexpr GLsizei kBandRows = 349;  // a band of 347 rows and a row of each neighbour

// A texture's storage without pixels: immutable, or as glTexImage2D without data makes it.
GLuint storage(GLsizei rows, bool immutable = true) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  if (immutable)
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(kWidth), rows);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(kWidth), rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return name;
}

// One band a benchmark loop, made by `make(index)` with the index of the band in its picture: a
// picture's bands are kept until all are made, as with BM_MakeBand, then freed outside the timing.
template <class Make>
void make_bands(benchmark::State& state, Make make) {
  std::vector<GLuint> names;
  const auto free_all = [&] {
    glDeleteTextures(GLsizei(names.size()), names.data());
    glFinish();
    names.clear();
  };
  for (auto _ : state) {
    if (names.size() * kBandRows >= kHeight) {
      state.PauseTiming();
      free_all();
      state.ResumeTiming();
    }
    names.push_back(make(names.size()));
    glFinish();
  }
  free_all();
}

// The storage of a band's texture without pixels, made in fresh memory. Argument as for
// BM_BandStorageThenRows.
void BM_BandStorage(benchmark::State& state) {
  GlContext gl(state);
  if (!gl) return;
  make_bands(state, [&](std::size_t) { return storage(kBandRows, state.range(0) != 2); });
}

// A picture's bands made as storage and then their rows copied in, in two calls, the bands kept
// until the picture is up as with BM_MakeBand. Argument 0: immutable storage, RGBA bytes; 1: the
// same, BGRA words; 2: storage as glTexImage2D without data makes it, RGBA bytes. The time is per
// band.
void BM_BandStorageThenRows(benchmark::State& state) {
  const LoadedImage& loaded = shared_photo();
  GlContext gl(state);
  if (!gl) return;
  const bool bgra = state.range(0) == 1;
  const bool immutable = state.range(0) != 2;
  make_bands(state, [&](std::size_t band) {
    const GLuint name = storage(kBandRows, immutable);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(kWidth), kBandRows, bgra ? GL_BGRA : GL_RGBA,
                    bgra ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE,
                    loaded.image.pixels.data() + (band + 1) % 11 * kBandRows * kWidth * 4);
    return name;
  });
}

// The argument's rows copied into a band's storage made beforehand; format 0: straight RGBA bytes,
// 1: BGRA as 32-bit words (what some drivers keep).
void BM_BandRowsIntoStorage(benchmark::State& state) {
  const LoadedImage& loaded = shared_photo();
  GlContext gl(state);
  if (!gl) return;
  const auto rows = GLsizei(state.range(0));
  const bool bgra = state.range(1) == 1;
  GLuint name = storage(kBandRows);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  GLint row = 0;
  for (auto _ : state) {
    if (row + rows > kBandRows) row = 0;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, GLsizei(kWidth), rows, bgra ? GL_BGRA : GL_RGBA,
                    bgra ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE,
                    loaded.image.pixels.data() + size_t(row) * kWidth * 4);
    glFinish();
    row += rows;
  }
  glDeleteTextures(1, &name);
  state.counters["MB"] = double(rows) * kWidth * 4 / 1e6;
}

// A band's rows through a pixel buffer: copied into the buffer, then from it into the storage.
void BM_BandRowsThroughPixelBuffer(benchmark::State& state) {
  const LoadedImage& loaded = shared_photo();
  GlContext gl(state);
  if (!gl) return;
  const size_t bytes = size_t(kBandRows) * kWidth * 4;
  GLuint name = storage(kBandRows), buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  for (auto _ : state) {
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    void* to =
        glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    std::memcpy(to, loaded.image.pixels.data(), bytes);
    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(kWidth), kBandRows, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFinish();
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &name);
}

RgbaImage picture(uint32_t width, uint32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7 / 5);
  return image;
}

const RgbaImage& large_picture() {
  static const RgbaImage image = picture(8660, 5774);
  return image;
}

// Argument: megapixels, 24 (6000 x 4000) or 50 (8660 x 5774). The time is for the whole picture.
void BM_FramesToFullPicture(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const RgbaImage& image = state.range(0) == 50 ? large_picture() : shared_photo().image;
  GlContext gl(state);
  if (!gl) return;
  auto store = std::make_shared<shell::GlTextureStore>();
  int frames = 0;
  double longest = 0;
  for (auto _ : state) {
    std::vector<Band> bands;
    frames = 0;
    while (!bands_complete(bands, image.height)) {
      const auto start = Clock::now();
      upload_bands(store, "photo", image, bands, kFrameShare, [start] { return Clock::now() - start; });
      glFinish();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      ++frames;
    }
    state.PauseTiming();
    bands.clear();
    finish(*store);
    state.ResumeTiming();
  }
  state.counters["frames"] = frames;
  state.counters["longest_ms"] = longest;
}

void BM_MakeScreenCopy(benchmark::State& state) {
  LoadedImage loaded = shared_photo();
  for (auto _ : state) {
    loaded.screen.reset();
    add_screen_copy(loaded, kScreen);
    benchmark::DoNotOptimize(loaded.screen->pixels.data());
  }
}

BENCHMARK(BM_MakeTexture)->ArgName("screen_copy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// 41 rows and one of each neighbour are the 1 MiB band a zoom makes; 347 rows the 8 MiB it made before.
BENCHMARK(BM_MakeBand)->ArgName("rows")->Arg(41)->Arg(173)->Arg(347)->Arg(698)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandStorage)->ArgName("how")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandStorageThenRows)->ArgName("how")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandRowsIntoStorage)
    ->ArgNames({"rows", "bgra"})
    ->ArgsProduct({{32, 349}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandRowsThroughPixelBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesToFullPicture)->ArgName("mp")->Arg(24)->Arg(50)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeBands)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeScreenCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo
