// What showing a 24 MP picture costs the UI thread in texture work, with the GL driver in use
// (needs DISPLAY, else skipped; bench/texture_bench.sh gives it an Xvfb): the whole picture made
// as one texture (what every step did before), its screen copy as one texture (what a step does
// now), one band of rows as a texture of its own (what a zoom past the screen copy costs per
// frame), freeing a whole picture's bands, and making the screen copy (on the loader thread, next
// to the decode).
//
//   bench/texture_bench.sh [BUILD_DIR]
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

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
  const RgbaImage& image = state.range(0) == 0 ? loaded.image : loaded.screen;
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

void BM_MakeScreenCopy(benchmark::State& state) {
  LoadedImage loaded = shared_photo();
  for (auto _ : state) {
    loaded.screen = RgbaImage();
    add_screen_copy(loaded, kScreen);
    benchmark::DoNotOptimize(loaded.screen.pixels.data());
  }
}

BENCHMARK(BM_MakeTexture)->ArgName("screen_copy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// 347 rows and one of each neighbour are the 8 MiB a frame uploads.
BENCHMARK(BM_MakeBand)->ArgName("rows")->Arg(173)->Arg(347)->Arg(698)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeBands)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeScreenCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo
