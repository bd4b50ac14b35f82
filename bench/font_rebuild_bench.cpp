// Growing the font atlas for the names of a folder: 2,000 names in mixed scripts (Latin with
// accents, Vietnamese, Greek, Cyrillic, Chinese, Japanese, Korean, symbols). Measured: asking for
// the glyphs of every name (UI thread, per folder opened), a rebuild from the ask to the atlas
// being installed (off the UI thread but for the install), the install itself (UI thread), and
// uploading the grown atlas as the window's font texture (needs DISPLAY, else skipped).
//
//   build/bench/font_rebuild_bench [--benchmark_repetitions=N]
//
// Each rebuild of the mixed benchmark adds one more character, so that every iteration really
// rebuilds the whole atlas of the folder's characters.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/font_texture.h"
#include "platform/shell/font_updates.h"
#include "platform/shell/fonts.h"
#include "platform/shell/headless.h"
#include "platform/shell/symbols.h"

namespace kavlo {
namespace {

using Clock = std::chrono::steady_clock;

struct Script {
  const char* prefix;
  char32_t first, last;  // the characters a name's word is drawn from
};
constexpr Script kScripts[] = {
    {"Urlaub ", U'à', U'ÿ'},   {"Tiếng ", 0x1EA0, 0x1EF9},  {"Ταξίδι ", 0x03B1, 0x03C9}, {"Отпуск ", 0x0430, 0x044F},
    {"写真 ", 0x4E00, 0x9FA5}, {"カメラ ", 0x3041, 0x3096}, {"사진 ", 0xAC00, 0xD7A3},   {"✓ ★ ", 0x2600, 0x26FF},
};

std::vector<std::string> mixed_names(std::size_t count) {
  std::mt19937 random(7);
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) {
    const Script& script = kScripts[k % std::size(kScripts)];
    std::string name = script.prefix;
    std::uniform_int_distribution<uint32_t> pick(script.first, script.last);
    for (int i = 0; i < 3; ++i) shell::append_utf8(name, pick(random));
    names.push_back(name + " " + std::to_string(k) + ".jpg");
  }
  return names;
}

const std::vector<std::string>& folder_names() {
  static const auto names = mixed_names(2000);
  return names;
}

// Characters nothing else asks for, one per rebuild.
char32_t next_new_character(char32_t base) {
  static char32_t next = 0;
  return base + next++;
}

void BM_AskForKnownNames(benchmark::State& state) {
  HeadlessShell shell;
  UiContext ui = shell.ui();
  for (const auto& name : folder_names()) ui.ensure_glyphs(name);
  shell.settle_fonts();
  for (auto _ : state)
    for (const auto& name : folder_names()) ui.ensure_glyphs(name);
  state.SetItemsProcessed(state.iterations() * int64_t(folder_names().size()));
}

// From the ask to the installed atlas, and the install on its own.
void rebuild_with(benchmark::State& state, char32_t base) {
  HeadlessShell shell;
  UiContext ui = shell.ui();
  double install_ms = 0;
  for (auto _ : state) {
    std::string text;
    shell::append_utf8(text, next_new_character(base));
    const auto start = Clock::now();
    ui.ensure_glyphs(text);
    shell::refresh_fonts();  // starts the rebuild
    for (;;) {
      const auto before = Clock::now();
      if (shell::refresh_fonts()) {
        install_ms += std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const ImFontAtlas& atlas = shared_font_atlas();
  state.counters["install_ms"] = install_ms / double(state.iterations());
  state.counters["atlas_rows"] = atlas.TexHeight;
  state.counters["atlas_MB"] = double(atlas.TexWidth) * atlas.TexHeight / 1e6;  // one byte a pixel
  int glyphs = 0;
  for (const ImFont* font : atlas.Fonts) glyphs += font->Glyphs.Size;
  state.counters["glyphs"] = glyphs;
}

// The start-up characters and one more: what every rebuild costs at least.
void BM_RebuildLatinOnly(benchmark::State& state) { rebuild_with(state, 0x1E00); }

void BM_RebuildForMixedFolder(benchmark::State& state) {
  {
    HeadlessShell shell;
    UiContext ui = shell.ui();
    for (const auto& name : folder_names()) ui.ensure_glyphs(name);
    shell.settle_fonts();
  }
  rebuild_with(state, 0x3400);
}

// Uploading the atlas as it is at that point of the run: as RGBA by the renderer (the start-up
// atlas, argument 0) or as coverage alone (a rebuilt one, argument 1).
void BM_FontTextureUpload(benchmark::State& state) {
  if (!std::getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("needs a display");
    return;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
  HeadlessShell shell;
  if (!gl || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    state.SkipWithError("no OpenGL 3.3 context");
  } else {
    ImGui_ImplOpenGL3_NewFrame();  // makes the renderer's font texture
    ImFontAtlas& atlas = shared_font_atlas();
    const ImTextureID texture = atlas.TexID;
    for (auto _ : state) {
      if (state.range(0) == 0) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
      } else {
        shell::upload_font_atlas(atlas, texture);
      }
      glFinish();
    }
    ImGui_ImplOpenGL3_Shutdown();
  }
  state.counters["atlas_rows"] = shared_font_atlas().TexHeight;
  if (gl) SDL_GL_DeleteContext(gl);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
}

BENCHMARK(BM_FontTextureUpload)
    ->Name("BM_FontTextureUpload/start_up_atlas")
    ->ArgName("alpha")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildLatinOnly)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AskForKnownNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildForMixedFolder)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontTextureUpload)
    ->Name("BM_FontTextureUpload/mixed_folder_atlas")
    ->ArgName("alpha")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo
