// What showing a 24 MP picture costs the UI thread in texture work, with the GL driver in use
// (needs DISPLAY, else skipped; bench/texture_bench.sh gives it an Xvfb): the whole picture made
// as one texture (what every step did before), its screen copy as one texture (what a step does
// now), the blank full-size texture and one band of rows into it (what a zoom past the screen copy
// costs per frame), and making the screen copy (on the loader thread, next to the decode).
//
//   bench/texture_bench.sh [BUILD_DIR]
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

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

void BM_BlankFullTexture(benchmark::State& state) {
  GlContext gl(state);
  if (!gl) return;
  auto store = std::make_shared<shell::GlTextureStore>();
  for (auto _ : state) {
    Texture texture = Texture::create_blank(store, "photo", kWidth, kHeight);
    glFinish();
    state.PauseTiming();
    texture = Texture();
    finish(*store);
    state.ResumeTiming();
  }
}

// Each band of the argument's rows into a fresh blank texture, the bands in order as a zoom
// uploads them; the time is per band.
void BM_UploadBand(benchmark::State& state) {
  const LoadedImage& loaded = shared_photo();
  GlContext gl(state);
  if (!gl) return;
  auto store = std::make_shared<shell::GlTextureStore>();
  const auto rows = uint32_t(state.range(0));
  Texture texture;
  uint32_t next = kHeight;
  for (auto _ : state) {
    if (next >= kHeight) {
      state.PauseTiming();
      texture = Texture::create_blank(store, "photo", kWidth, kHeight);
      finish(*store);
      next = 0;
      state.ResumeTiming();
    }
    next = texture.upload_rows(loaded.image, next, rows);
    glFinish();
  }
  state.counters["MB"] = double(rows) * kWidth * 4 / 1e6;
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
BENCHMARK(BM_BlankFullTexture)->Unit(benchmark::kMillisecond);
// 349 rows are the 8 MiB a frame uploads.
BENCHMARK(BM_UploadBand)->ArgName("rows")->Arg(175)->Arg(349)->Arg(700)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeScreenCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo
