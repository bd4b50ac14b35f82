// A tiny program on the shell for its end-to-end test: a texture, text with symbols, and a line
// on standard output for each input it sees. Not part of kavlo. With --early-window the window is
// made before the shell starts and adopted by it, as kavlo makes its own; with --fullscreen it
// starts full screen and maximized, as kavlo does for a file. With --fonts-first the atlas is
// complete before the first frame, which is then the only one that differs.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "icon.h"
#include "platform/shell.h"
#include "platform/shell/early_window.h"
#include "platform/shell/font_updates.h"
#include "platform/shell/fonts.h"

namespace kavlo {
namespace {

class Demo final : public ShellApp {
 public:
  Demo(UiContext& ui, bool fullscreen, bool fonts_first) {
    if (fonts_first) shell::settle_fonts();
    RgbaImage red{64, 64, PixelBytes(64 * 64 * 4, 0)};
    for (size_t i = 0; i < red.pixels.size(); i += 4) {
      red.pixels[i] = 220;
      red.pixels[i + 1] = 30;
      red.pixels[i + 2] = 40;
      red.pixels[i + 3] = 255;
    }
    texture_ = ui.load_texture("red", red);
    // The placement repeated by the creator, as kavlo does; full screen is left to the shell alone.
    if (!fullscreen) ui.send(viewport::InnerSize{{660, 410}});
  }
  ~Demo() override { std::puts("destroyed"); }

  void update(Frame& frame) override {
    const FrameInput& in = frame.input();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(frame.rect().min, frame.rect().max, IM_COL32(15, 17, 21, 255));
    draw->AddImage(texture_.id(), {20, 20}, {120, 120});
    draw->AddText(
        font(FontFace::Proportional, 32), 32, {20, 140}, IM_COL32(255, 255, 255, 255),
        display_text("💾 📁 🗑 🔊 🔇 ★ ☆ ▶ ⏸ ⏹ ⏭ ⏩ ⏪ ⛶ ▦ ⇅ ↺ ⇄ ⤢ ⊙ ⚙")
            .c_str());
    draw->AddText(font(FontFace::Strong, 16), 16, {20, 190}, IM_COL32(56, 189, 248, 255),
                  display_text("kavlo ★ Starred  💾 Save (S)").c_str());
    draw->AddText(font(FontFace::Italic, 12), 12, {20, 215}, IM_COL32(200, 200, 200, 255), "(Loading...)");
    draw->AddText(font(FontFace::Monospace, 12), 12, {140, 215}, IM_COL32(180, 195, 220, 255), "00:12 / 01:30");

    for (const InputEvent& e : in.events) {
      if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == Key::Q) frame.send(viewport::Close{});
      if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == Key::F11)
        frame.send(viewport::Fullscreen{true});
      if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == Key::M)
        frame.send(viewport::Maximized{true});
      // Escape leaves full screen as kavlo does, to the window it places.
      if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == Key::Escape)
        frame.send(viewport::Fullscreen{false});
      if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && (k->key == Key::N || k->key == Key::Escape)) {
        frame.send(viewport::Maximized{false});
        frame.send(viewport::InnerSize{{600, 380}});
        frame.send(viewport::OuterPosition{{200, 150}});
      }
      if (auto* t = std::get_if<TextEvent>(&e)) std::printf("text %s\n", t->text.c_str());
    }
    if (in.scroll_delta.y != 0) {
      wheel_ += in.scroll_delta.y;
      std::printf("wheel %.3f\n", wheel_);
    }
    if (in.pointer.is_clicked(PointerButton::Primary)) std::puts("click");
    if (in.pointer.is_double_clicked(PointerButton::Primary)) std::puts("double click");
    for (const auto& path : in.dropped_files) std::printf("drop %s\n", path.c_str());
    if (in.viewport.fullscreen && *in.viewport.fullscreen != was_fullscreen_) {
      was_fullscreen_ = *in.viewport.fullscreen;
      if (was_fullscreen_)
        std::printf("fullscreen %.0fx%.0f\n", in.viewport.inner_rect->width(), in.viewport.inner_rect->height());
      else
        std::puts("fullscreen left");
    }
    if (in.viewport.maximized && *in.viewport.maximized != was_maximized_) {
      was_maximized_ = *in.viewport.maximized;
      std::printf("maximized %d\n", int(was_maximized_));
    }
    if (in.viewport.outer_rect && in.viewport.inner_rect && !*in.viewport.maximized && !*in.viewport.fullscreen) {
      const Rect o = *in.viewport.outer_rect, i = *in.viewport.inner_rect;
      std::printf("normal outer %.0f,%.0f inner %.0fx%.0f\n", o.min.x, o.min.y, i.width(), i.height());
    }
    if (in.viewport.close_requested) std::puts("close requested");
    std::fflush(stdout);
  }

 private:
  Texture texture_;
  float wheel_ = 0;
  bool was_fullscreen_ = false;
  bool was_maximized_ = false;
};

}  // namespace
}  // namespace kavlo

int main(int argc, char** argv) {
  // As kavlo starts: the GL driver stays loaded to the end, with what it allocated for good.
  kavlo::preload_gl_driver();
  kavlo::WindowOptions options;
  options.title = "kavlo-shell-demo";
  options.icon = kavlo::make_icon(64);
  options.drag_and_drop = true;
  const auto given = [&](std::string_view flag) { return std::find(argv + 1, argv + argc, flag) != argv + argc; };
  const bool fullscreen = given("--fullscreen");
  const bool fonts_first = given("--fonts-first");
  if (fullscreen) {
    options.fullscreen = true;
    options.maximized = true;
  } else {
    options.inner_size = ImVec2(640, 400);
    options.outer_position = ImVec2(100, 100);
    options.min_inner_size = ImVec2(500, 360);
  }
  if (given("--early-window")) {
    options.early_window = kavlo::shell::EarlyWindow::open(options);
    if (!options.early_window) {
      std::fputs("Error: no early window\n", stderr);
      return 1;
    }
  }
  auto result = kavlo::run_shell("kavlo", std::move(options), [&](kavlo::UiContext& ui) {
    return std::make_unique<kavlo::Demo>(ui, fullscreen, fonts_first);
  });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
