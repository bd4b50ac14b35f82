// The shell's frame input, textures, viewport commands and fonts, run in the windowless context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/shell.h"
#include "platform/shell/fonts.h"
#include "platform/shell/frame.h"
#include "platform/shell/headless.h"
#include "platform/shell/scoped_env.h"
#include "platform/shell/sdl_events.h"
#include "platform/shell/symbols.h"
#include "platform/shell/textures.h"
#include "platform/shell/wake_up.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

void no_draw(Frame&) {}

// Runs frames until the wheel movement is used up and returns each frame's vertical delta.
std::vector<float> wheel_frames(HeadlessShell& shell, float notches) {
  shell.wheel(notches);
  std::vector<float> deltas;
  for (int i = 0; i < 100; ++i) {
    shell.frame(no_draw);
    const float dy = shell.last_input().scroll_delta.y;
    if (dy == 0 && !deltas.empty()) break;
    deltas.push_back(dy);
  }
  return deltas;
}

TEST(ShellWheel, NotchesAreSpreadOverFramesAndAddUp) {
  for (float notches : {1.0f, -1.0f, 3.0f}) {
    SCOPED_TRACE(notches);
    HeadlessShell shell;
    const std::vector<float> deltas = wheel_frames(shell, notches);
    ASSERT_GE(deltas.size(), 3u) << "one notch should take several frames";
    float sum = 0;
    for (float d : deltas) {
      EXPECT_GT(d * notches, 0) << "every part moves the same way";
      EXPECT_LT(std::fabs(d), std::fabs(notches) * kPointsPerWheelNotch);
      sum += d;
    }
    EXPECT_NEAR(sum, notches * kPointsPerWheelNotch, 1e-3);
    shell.frame(no_draw);
    EXPECT_EQ(shell.last_input().scroll_delta.y, 0);
  }
}

TEST(ShellWheel, FirstPartIsTheLargest) {
  HeadlessShell shell;
  const std::vector<float> deltas = wheel_frames(shell, 1);
  ASSERT_FALSE(deltas.empty());
  for (float d : deltas) EXPECT_LE(d, deltas.front());
}

// The frames of one gesture, each frame's primary-button state.
struct ButtonFrames {
  std::vector<bool> pressed, released, clicked, double_clicked;
};

ButtonFrames run_frames(HeadlessShell& shell) {
  ButtonFrames out;
  for (int i = 0; i < 8; ++i) {
    shell.frame(no_draw);
    const PointerInput& p = shell.last_input().pointer;
    out.pressed.push_back(p.pressed[0]);
    out.released.push_back(p.released[0]);
    out.clicked.push_back(p.is_clicked(PointerButton::Primary));
    out.double_clicked.push_back(p.is_double_clicked(PointerButton::Primary));
  }
  return out;
}

int count(const std::vector<bool>& v) { return int(std::count(v.begin(), v.end(), true)); }

TEST(ShellPointer, ClickQueuedInOneFrameIsNotLost) {
  HeadlessShell shell;
  shell.click(PointerButton::Primary, {100, 100});  // press and release before any frame
  const ButtonFrames f = run_frames(shell);
  EXPECT_TRUE(f.pressed[0]);
  EXPECT_FALSE(f.released[0]);
  EXPECT_TRUE(f.released[1]);
  EXPECT_TRUE(f.clicked[1]);
  EXPECT_EQ(count(f.clicked), 1);
  EXPECT_EQ(count(f.double_clicked), 0);
}

TEST(ShellPointer, DoubleClickIsReportedOnce) {
  HeadlessShell shell;
  shell.double_click(PointerButton::Primary, {100, 100});
  const ButtonFrames f = run_frames(shell);
  EXPECT_EQ(count(f.pressed), 2);
  EXPECT_EQ(count(f.clicked), 2);
  EXPECT_EQ(count(f.double_clicked), 1);
}

TEST(ShellPointer, SlowSecondClickIsNoDoubleClick) {
  HeadlessShell shell;
  shell.set_frame_time(0.4f);
  shell.double_click(PointerButton::Primary, {100, 100});
  EXPECT_EQ(count(run_frames(shell).double_clicked), 0);
}

TEST(ShellPointer, DragIsNoClick) {
  HeadlessShell shell;
  shell.move_pointer({100, 100});
  shell.press(PointerButton::Primary);
  shell.frame(no_draw);
  shell.move_pointer({160, 100});
  shell.frame(no_draw);
  shell.release(PointerButton::Primary);
  shell.frame(no_draw);
  EXPECT_TRUE(shell.last_input().pointer.released[0]);
  EXPECT_FALSE(shell.last_input().pointer.clicked[0]);
}

TEST(ShellPointer, PositionDeltaAndLeaving) {
  HeadlessShell shell;
  shell.move_pointer({10, 20});
  shell.frame(no_draw);
  EXPECT_EQ(shell.last_input().pointer.delta.x, 0);  // nothing to compare with yet
  shell.move_pointer({13, 16});
  shell.frame(no_draw);
  ASSERT_TRUE(shell.last_input().pointer.pos);
  EXPECT_EQ(shell.last_input().pointer.pos->x, 13);
  EXPECT_EQ(shell.last_input().pointer.delta.x, 3);
  EXPECT_EQ(shell.last_input().pointer.delta.y, -4);
  shell.frame(no_draw);
  EXPECT_EQ(shell.last_input().pointer.delta.x, 0);
  shell.pointer_left();
  shell.frame(no_draw);
  EXPECT_FALSE(shell.last_input().pointer.pos);
}

TEST(ShellPointer, SecondaryButtonHeldIsSeenByWidgets) {
  HeadlessShell shell;
  shell.move_pointer({50, 50});
  shell.press(PointerButton::Secondary);
  bool toolkit_down = false;
  shell.frame([&](Frame&) { toolkit_down = ImGui::IsMouseDown(ImGuiMouseButton_Right); });
  EXPECT_TRUE(toolkit_down);
  EXPECT_TRUE(shell.last_input().pointer.is_down(PointerButton::Secondary));
}

TEST(ShellKeys, EventsKeepOrderAndFields) {
  HeadlessShell shell;
  const Modifiers ctrl{.ctrl = true, .command = true};
  shell.key(Key::F, true, ctrl);
  shell.text("q");
  // A key of another script: only its position has a name.
  shell.key_event(KeyEvent{std::nullopt, Key::Q, true, false, {}});
  shell.key(Key::F, false, ctrl);
  shell.frame(no_draw);
  const auto& events = shell.last_input().events;
  ASSERT_EQ(events.size(), 4u);
  const auto& first = std::get<KeyEvent>(events[0]);
  EXPECT_EQ(first.key, Key::F);
  EXPECT_EQ(first.physical_key, Key::F);
  EXPECT_TRUE(first.pressed);
  EXPECT_EQ(first.modifiers, ctrl);
  EXPECT_EQ(std::get<TextEvent>(events[1]).text, "q");
  const auto& foreign = std::get<KeyEvent>(events[2]);
  EXPECT_FALSE(foreign.key);
  EXPECT_EQ(foreign.physical_key, Key::Q);
  EXPECT_FALSE(std::get<KeyEvent>(events[3]).pressed);
  shell.frame(no_draw);
  EXPECT_TRUE(shell.last_input().events.empty());
}

TEST(ShellKeys, HeldModifiersAndKeypadAsterisk) {
  HeadlessShell shell;
  shell.hold_modifiers({.shift = true});
  shell.set_keypad_multiply(true);
  shell.frame(no_draw);
  EXPECT_TRUE(shell.last_input().modifiers.shift);
  EXPECT_TRUE(shell.last_input().keypad_multiply_down);
  shell.set_keypad_multiply(false);
  shell.frame(no_draw);
  EXPECT_FALSE(shell.last_input().keypad_multiply_down);
}

SDL_Event shift_event(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym = {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, Uint16(down ? KMOD_LSHIFT : KMOD_NONE), 0};
  return e;
}

SDL_Event button_event(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = e.button.y = 100;
  return e;
}

// The window's events come in a batch before each frame: a button change carries what the key
// events before it left held, not what is held when the frame is made.
TEST(ShellSdlInput, ButtonChangesCarryTheModifiersHeldAtThem) {
  const struct { bool at_press, at_release; } cases[] = {{false, false}, {true, true}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Shift at press " << c.at_press << ", at release " << c.at_release);
    HeadlessShell shell;  // its toolkit context takes the frames below
    shell::InputCollector collector;
    bool shift = false;
    const auto hold_shift = [&](bool down) {
      if (down != shift) shell::collect(shift_event(down), collector);
      shift = down;
    };
    hold_shift(c.at_press);
    shell::collect(button_event(true), collector);
    hold_shift(c.at_release);
    shell::collect(button_event(false), collector);
    hold_shift(!c.at_release);  // by the time the frames come

    for (const bool expected : {c.at_press, c.at_release}) {  // a frame per change of the button
      FrameInput input;
      input.modifiers.shift = shift;
      collector.begin_frame(ImGui::GetIO(), input, 1.0f / 60);
      EXPECT_EQ(input.pointer.held_at_change[int(PointerButton::Primary)].shift, expected);
    }
  }
}

TEST(ShellDrop, FilesOfOneFrameInOrder) {
  HeadlessShell shell;
  shell.drop("/photos/b.jpg");
  shell.drop("/photos/a.jpg");
  shell.frame(no_draw);
  EXPECT_EQ(shell.last_input().dropped_files, (std::vector<std::filesystem::path>{"/photos/b.jpg", "/photos/a.jpg"}));
  shell.frame(no_draw);
  EXPECT_TRUE(shell.last_input().dropped_files.empty());
}

TEST(ShellViewport, CommandsAndCloseRequest) {
  HeadlessShell shell;
  shell.frame([](Frame& f) {
    f.send(viewport::Fullscreen{true});
    f.send(viewport::InnerSize{{800, 600}});
  });
  ASSERT_EQ(shell.commands().size(), 2u);
  EXPECT_TRUE(std::get<viewport::Fullscreen>(shell.commands()[0]).on);
  EXPECT_EQ(std::get<viewport::InnerSize>(shell.commands()[1]).size.x, 800);
  EXPECT_FALSE(shell.last_input().viewport.close_requested);

  shell.frame([](Frame& f) { f.send(viewport::Close{}); });
  EXPECT_FALSE(shell.last_input().viewport.close_requested);
  shell.frame(no_draw);
  EXPECT_TRUE(shell.last_input().viewport.close_requested) << "a close reaches the app for one frame";
  shell.frame(no_draw);
  EXPECT_FALSE(shell.last_input().viewport.close_requested);

  shell.request_close();
  shell.frame(no_draw);
  EXPECT_TRUE(shell.last_input().viewport.close_requested);
}

TEST(ShellViewport, ReportsTheStateGivenAndTheRootArea) {
  HeadlessShell shell({640, 480});
  shell.viewport().maximized = true;
  shell.viewport().focused = std::nullopt;
  Rect root;
  shell.frame([&](Frame& f) { root = f.rect(); });
  EXPECT_EQ(root, (Rect{{0, 0}, {640, 480}}));
  EXPECT_EQ(shell.last_input().viewport.maximized, true);
  EXPECT_FALSE(shell.last_input().viewport.focused);
}

TEST(ShellHeadless, CreatorStyleLandsInItsOwnShell) {
  HeadlessShell first;
  HeadlessShell second;
  first.ui();
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(1, 0, 0, 1);
  ImVec4 seen_first, seen_second;
  second.frame([&](Frame&) { seen_second = ImGui::GetStyle().Colors[ImGuiCol_WindowBg]; });
  first.frame([&](Frame&) { seen_first = ImGui::GetStyle().Colors[ImGuiCol_WindowBg]; });
  EXPECT_EQ(seen_first.x, 1);
  EXPECT_NE(seen_second.x, 1);
}

RgbaImage solid(uint32_t w, uint32_t h) { return {w, h, PixelBytes(size_t(w) * h * 4, 200)}; }

TEST(ShellTextures, CreatedReplacedAndFreed) {
  HeadlessShell shell;
  UiContext ui = shell.ui();
  Texture a = ui.load_texture("a.jpg", solid(4, 3));
  {
    Texture b = ui.load_texture("b.png", solid(2, 2));
    ASSERT_EQ(shell.live_textures().size(), 2u);
  }
  auto live = shell.live_textures();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].name, "a.jpg");
  EXPECT_EQ(live[0].width, 4u);
  EXPECT_EQ(live[0].height, 3u);

  a.replace(solid(8, 1));
  EXPECT_EQ(a.width(), 8u);
  EXPECT_EQ(shell.live_textures()[0].updates, 1u);

  // Moving keeps one texture; assigning over one frees the old.
  Texture moved = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(shell.live_textures().size(), 1u);
  moved = ui.load_texture("c.jpg", solid(1, 1));
  live = shell.live_textures();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].name, "c.jpg");
  moved = Texture();
  EXPECT_TRUE(shell.live_textures().empty());
}

TEST(ShellTextures, OversizedPicturesShrinkByWholeSteps) {
  struct Case {
    uint32_t width, height, limit, step;
  };
  for (const Case& c :
       {Case{16384, 100, 16384, 1}, Case{16385, 100, 16384, 2}, Case{100, 40000, 16384, 3}, Case{1, 1, 1, 1}}) {
    EXPECT_EQ(shell::shrink_step(c.width, c.height, c.limit), c.step) << c.width << "x" << c.height;
  }
  // 3 x 2 by 2: a full block and a half block cut at the right edge.
  const std::vector<uint8_t> rgba = {
      0, 0, 0, 255, 100, 0, 0, 255, 7, 7, 7, 7, 200, 0, 0, 255, 100, 0, 0, 255, 9, 9, 9, 9,
  };
  EXPECT_EQ(shell::shrink(3, 2, rgba, 2), (std::vector<uint8_t>{100, 0, 0, 255, 8, 8, 8, 8}));
}

TEST(ShellTextures, BandsAreTexturesOfTheirOwnWithARowOfEachNeighbour) {
  HeadlessShell shell;
  const RgbaImage picture = solid(5, 10);
  std::vector<Band> bands;
  for (uint32_t row = 0; row < 10; row = bands.back().end_row)
    bands.push_back(Texture::create_band(shell.ui().textures(), "big.jpg", picture, row, 4));
  const auto live = shell.live_textures();
  ASSERT_EQ(live.size(), 3u);  // the last band is cut at the picture's end
  const std::pair<uint32_t, uint32_t> ends_and_heights[] = {{4, 5}, {8, 6}, {10, 3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bands[i].end_row, ends_and_heights[i].first) << i;
    EXPECT_EQ(live[i].height, ends_and_heights[i].second) << i;
    EXPECT_EQ(live[i].width, 5u);
  }
  bands.clear();
  EXPECT_TRUE(shell.live_textures().empty());
}

// A picture over the GPU's limit goes up shrunk: bands must end on a block's edge, or the texel
// of a block split between two bands would be the mean of only part of it (a seam); the rows a
// band holds of its neighbours must be theirs.
TEST(ShellTextures, BandsOfAShrunkPictureHoldTheWholeShrunksTexels) {
  struct Case {
    uint32_t first, rows, height, step, end;
  };
  for (const Case& c : {Case{0, 5, 100, 1, 5}, Case{0, 5, 100, 3, 6}, Case{6, 5, 100, 3, 12}, Case{96, 5, 100, 3, 100},
                        Case{0, 200, 100, 1, 100}, Case{0, 1, 100, 4, 4}}) {
    EXPECT_EQ(shell::band_end(c.first, c.rows, c.height, c.step), c.end) << c.first << "+" << c.rows << "/" << c.step;
  }
  constexpr uint32_t w = 7, h = 11, step = 3;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 % 251);
  const std::vector<uint8_t> whole = shell::shrink(w, h, rgba, step);
  const size_t texel_row = size_t(w + step - 1) / step * 4;
  for (uint32_t row = 0; row < h;) {
    const shell::BandRows band = shell::band_rows(row, 4, h, step);
    const uint32_t stored = band.stored_end - band.stored_first;
    const auto texels = shell::shrink(
        w, stored, std::span(rgba).subspan(size_t(band.stored_first) * w * 4, size_t(stored) * w * 4), step);
    const auto from = whole.begin() + std::ptrdiff_t(band.stored_first / step * texel_row);
    ASSERT_LE(size_t(from - whole.begin()) + texels.size(), whole.size()) << row;
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), from)) << row;
    row = band.end;
  }
}

// The value linear filtering reads at `t` texel rows from the top of `count` rows, clamped at the
// edges; row r holds value(first + r).
double filtered(double t, uint32_t count, uint32_t first) {
  const auto value = [&](double r) { return double((first + uint32_t(std::clamp(r, 0.0, count - 1.0))) * 37 % 11); };
  const double below = std::floor(t - 0.5), weight = t - 0.5 - below;
  return value(below) * (1 - weight) + value(below + 1) * weight;
}

// Drawn where it says, each band filters to what one whole texture gives there, at its edges too:
// no seam between bands.
TEST(ShellTextures, BandsFilterAsTheWholeTextureWould) {
  struct Case {
    uint32_t height, rows, step;
  };
  for (const Case& c : {Case{1, 4, 1}, Case{2, 1, 1}, Case{12, 4, 1}, Case{13, 4, 1}, Case{11, 4, 3}, Case{12, 3, 3},
                        Case{4000, 347, 1}}) {
    const uint32_t total = (c.height + c.step - 1) / c.step;
    for (uint32_t first = 0; first < c.height;) {
      const shell::BandRows band = shell::band_rows(first, c.rows, c.height, c.step);
      const uint32_t stored_top = band.stored_first / c.step;
      const uint32_t stored_rows = (band.stored_end + c.step - 1) / c.step - stored_top;
      const BandPlace& p = band.place;
      for (int i = 0; i <= 20; ++i) {
        const double y = p.top + (p.bottom - p.top) * i / 20.0;
        const double v = p.v_top + (y - p.top) / (p.bottom - p.top) * (p.v_bottom - p.v_top);
        EXPECT_NEAR(filtered(v * stored_rows, stored_rows, stored_top), filtered(y * total, total, 0), 1e-3)
            << c.height << "/" << c.rows << "/" << c.step << " band from " << first << " at " << i;
      }
      first = band.end;
    }
  }
}

TEST(ShellTextures, DrawnTextureIsInTheDrawData) {
  HeadlessShell shell;
  Texture shown = shell.ui().load_texture("shown", solid(2, 2));
  Texture hidden = shell.ui().load_texture("hidden", solid(2, 2));
  shell.frame([&](Frame&) { ImGui::GetWindowDrawList()->AddImage(shown.id(), {10, 10}, {50, 50}); });
  EXPECT_TRUE(shell.drew_texture(shown.id()));
  EXPECT_FALSE(shell.drew_texture(hidden.id()));
}

TEST(ShellRepaint, RequestsFromAnyThreadReachTheWaker) {
  HeadlessShell shell;
  std::atomic<int> woken{0};
  std::atomic<int64_t> shortest{INT64_MAX};
  shell.context()->set_waker([&](std::chrono::milliseconds delay) {
    ++woken;
    int64_t current = shortest.load();
    while (delay.count() < current && !shortest.compare_exchange_weak(current, delay.count())) {
    }
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([ctx = shell.context()] {
      for (int j = 0; j < 100; ++j) ctx->request_repaint_after(16ms);
    });
  for (auto& t : workers) t.join();
  shell.frame([](Frame& f) { f.request_repaint(); });
  EXPECT_EQ(woken.load(), 401);
  EXPECT_EQ(shell.context()->repaint_requests(), 401u);
  EXPECT_EQ(shortest.load(), 0);
}

TEST(ShellWakeUp, EarliestRequestWinsAndOnlyItWakes) {
  int notified = 0;
  shell::WakeUp wake([&] { ++notified; });
  const auto t0 = shell::WakeUp::Clock::now();
  EXPECT_EQ(wake.timeout_ms(t0), -1);
  EXPECT_FALSE(wake.take_due(t0));

  wake.request(100ms, t0);
  EXPECT_EQ(notified, 1);
  wake.request(200ms, t0);  // later than the one waiting: nothing changes
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(wake.timeout_ms(t0), 100);
  wake.request(16ms, t0);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(wake.timeout_ms(t0), 16);

  EXPECT_FALSE(wake.take_due(t0 + 15ms));
  EXPECT_TRUE(wake.take_due(t0 + 16ms));
  EXPECT_FALSE(wake.take_due(t0 + 1s)) << "a request is used up once";
  EXPECT_EQ(wake.timeout_ms(t0), -1);
}

// Every text of the views that carries a symbol, in the faces and sizes they are drawn in.
struct SymbolText {
  FontFace face;
  float size;
  const char* text;
};
constexpr SymbolText kSymbolTexts[] = {
    {FontFace::Proportional, 14, "⛶ Fullscreen"},
    {FontFace::Proportional, 14, "▦ Grid"},
    {FontFace::Strong, 14, "★ Starred"},
    {FontFace::Proportional, 14, "☆ Starred"},
    {FontFace::Strong, 12, "★ Starred"},
    {FontFace::Proportional, 12, "☆ Starred"},
    {FontFace::Proportional, 14, "⇅ Name ↑"},
    {FontFace::Proportional, 14, "⇅ Date ↓"},
    {FontFace::Proportional, 14, "Sort: Filename (A → Z)"},
    {FontFace::Proportional, 14, "↺ Rotate"},
    {FontFace::Proportional, 14, "⇄ Flip"},
    {FontFace::Proportional, 14, "💾 Save (S)"},
    {FontFace::Strong, 14, "⤢ Fit Window"},
    {FontFace::Proportional, 14, "⊙ Fit"},
    {FontFace::Proportional, 14, "📁 Open"},
    {FontFace::Proportional, 14, "🗑 Delete"},
    {FontFace::Proportional, 14, "⚙ Associate"},
    {FontFace::Strong, 14, "📁 Folder"},
    {FontFace::Strong, 16, "▶"},
    {FontFace::Strong, 16, "⏸"},
    {FontFace::Proportional, 14, "⏹"},
    {FontFace::Proportional, 14, "⏭"},
    {FontFace::Proportional, 16, "⏯ Next Frame"},
    {FontFace::Proportional, 16, "⏪ -5m"},
    {FontFace::Proportional, 16, "⏩ +5m"},
    {FontFace::Proportional, 12, "⊡ Window"},
    {FontFace::Proportional, 12, "⛶ Full"},
    {FontFace::Proportional, 14, "🔇"},
    {FontFace::Proportional, 14, "🔊"},
    {FontFace::Proportional, 16, "🔊 Unmuted (50%)"},
    {FontFace::Proportional, 16, "🔇 Muted"},
    {FontFace::Strong, 12, "⇄ Flip"},
    {FontFace::Proportional, 12, "⟳ 90°"},
    {FontFace::Proportional, 12, "⟲ 90°"},
    {FontFace::Proportional, 16, "↻ Rotated 90°"},
    {FontFace::Proportional, 11, "Shortcuts:  ← / →: Nav  |  Ctrl+↑/↓: Volume"},
    {FontFace::Monospace, 12, "00:00 / 01:02:03"},
    {FontFace::Italic, 12, "(Loading...)"},
    {FontFace::Proportional, 13, "Größe × 2 – ½ …"},
    {FontFace::Strong, 32, "kavlo"},
};

// The code points of a UTF-8 text (valid input assumed).
std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += size_t(n);
  }
  return out;
}

void expect_glyphs_for_every_text() {
  for (const SymbolText& t : kSymbolTexts) {
    SCOPED_TRACE(t.text);
    ImFont* f = font(t.face, t.size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FontSize, t.size);
    for (char32_t c : code_points(display_text(t.text))) {
      ASSERT_LE(c, 0xFFFFu) << "a symbol the 16-bit glyph codes cannot carry";
      const ImFontGlyph* g = f->FindGlyphNoFallback(ImWchar(c));
      ASSERT_NE(g, nullptr) << "no glyph for U+" << std::hex << uint32_t(c);
      if (c != ' ') {
        EXPECT_TRUE(g->Visible) << "empty glyph for U+" << std::hex << uint32_t(c);
      }
    }
  }
}

TEST(ShellFonts, EveryCharacterOfTheTextsHasAGlyph) { expect_glyphs_for_every_text(); }

TEST(ShellFonts, LatinGreekAndCyrillicComeWithTheFirstRebuildUnasked) {
  HeadlessShell shell;
  // The atlas is the process's: another test may have had it rebuilt already, this asks for one
  // when none has been.
  shell.ui().ensure_glyphs("龜");  // asked by no other test; in a fallback font
  shell.settle_fonts();
  ASSERT_NE(font(FontFace::Proportional, 14)->FindGlyphNoFallback(U'龜'), nullptr) << "no rebuild";
  for (FontFace face : {FontFace::Proportional, FontFace::Strong, FontFace::Monospace})
    for (char32_t c : code_points("łőŸ Ωμέ Жжё")) {
      if (c == ' ') continue;
      EXPECT_NE(font(face, 14)->FindGlyphNoFallback(ImWchar(c)), nullptr) << "U+" << std::hex << uint32_t(c);
    }
  expect_glyphs_for_every_text();
}

TEST(ShellFonts, RebuiltAtlasReachesEveryContextAndKeepsTheTexts) {
  HeadlessShell asking, other;
  asking.settle_fonts();
  asking.ui().ensure_glyphs("鑫 ✓");  // asked by no other test
  ASSERT_TRUE(asking.settle_fonts());
  expect_glyphs_for_every_text();
  const std::string text = "鑫 ✓ ★ 💾";
  for (HeadlessShell* shell : {&asking, &other}) {
    shell->frame([&](Frame&) { ImGui::TextUnformatted(display_text(text).c_str()); });
    EXPECT_EQ(shell->drawn_text(), text);
  }
}

// The font data each configuration of the atlas reads, by data size (one size per font file).
std::map<int, std::set<const void*>> font_data_by_size() {
  std::map<int, std::set<const void*>> data;
  for (const ImFont* f : shared_font_atlas().Fonts)
    for (int i = 0; i < f->ConfigDataCount; ++i) data[f->ConfigData[i].FontDataSize].insert(f->ConfigData[i].FontData);
  return data;
}

// The parts of an atlas are built on threads of their own; they share one read of each file.
TEST(ShellFonts, EachFontFileIsReadOnceForEverySizeOfABuild) {
  HeadlessShell shell;
  shell.settle_fonts();
  const auto before = font_data_by_size();
  ASSERT_GE(before.size(), 2u) << "the faces and the symbol font";
  for (const auto& [size, copies] : before) EXPECT_EQ(copies.size(), 1u) << "file of " << size << " bytes";
  shell.ui().ensure_glyphs("龘 ക");  // asked by no other test; in fallback fonts
  ASSERT_TRUE(shell.settle_fonts());
  const auto after = font_data_by_size();
  // The fallback fonts are read too (by this rebuild, or one another test asked for before).
  EXPECT_NE(font(FontFace::Proportional, 14)->FindGlyphNoFallback(U'龘'), nullptr);
  for (const auto& [size, copies] : after) EXPECT_EQ(copies.size(), 1u) << "file of " << size << " bytes, rebuilt";
}

TEST(ShellFonts, CharactersKnownOrInNoFontCauseNoFurtherRebuild) {
  HeadlessShell shell;
  shell.settle_fonts();
  shell.ui().ensure_glyphs("\u2FE0 写");  // unassigned; in a fallback font
  shell.settle_fonts();
  const struct {
    const char* text;
    const char* what;
  } kCases[] = {
      {"\u2FE0", "a character no font has, asked again"},       {"写", "a character the rebuilt atlas has"},
      {"café Ω Ж ★ 💾", "characters of the start-up atlas"},     {"\xff\xfe bytes", "ill-formed UTF-8"},
      {"\U0001F600", "an astral character without a stand-in"},
  };
  for (const auto& c : kCases) {
    shell.ui().ensure_glyphs(c.text);
    EXPECT_FALSE(shell.settle_fonts()) << c.what;
  }
}

// The toolkit counts its allocations on the current context, the UI thread's: the threads that
// build an atlas, and free the one it replaces, must not count there while the UI thread runs.
TEST(ShellFonts, RebuildsLeaveTheUiContextsAllocationCountAlone) {
  HeadlessShell shell;
  shell.settle_fonts();
  int& count = ImGui::GetIO().MetricsActiveAllocations;
  const int before = count;
  std::atomic<bool> done = false;
  std::atomic<int> seen = before;
  std::thread watch([&] {
    while (!done) {
      if (const int now = std::atomic_ref(count).load(); now != before) seen = now;
      std::this_thread::sleep_for(50us);
    }
  });
  // The second rebuild runs while the atlas the first one replaced is freed.
  for (const char* text : {"鰐", "鰭"}) {  // asked by no other test
    shell.ui().ensure_glyphs(text);
    EXPECT_TRUE(shell.settle_fonts()) << text;
  }
  done = true;
  watch.join();
  EXPECT_EQ(seen, before) << "counted while the atlas was built";
  EXPECT_EQ(count, before);
}

TEST(ShellFonts, StandInSymbolsSitOnTheBaselineLikeTheOthers) {
  // The floppy disk and the star stand on the same line: their boxes overlap most of their heights.
  for (float size : {12.0f, 14.0f, 16.0f, 32.0f}) {
    SCOPED_TRACE(size);
    ImFont* f = font(FontFace::Proportional, size);
    const ImFontGlyph* disk = f->FindGlyphNoFallback(ImWchar(code_points(display_text("💾"))[0]));
    const ImFontGlyph* star = f->FindGlyphNoFallback(U'★');
    ASSERT_TRUE(disk && star);
    EXPECT_NEAR(disk->Y1, star->Y1, size * 0.2f);
    EXPECT_GT(disk->Y1 - disk->Y0, size * 0.4f);
    EXPECT_GT(disk->AdvanceX, size * 0.5f);
  }
}

TEST(ShellFonts, NearestBakedSizeAndDistinctFaces) {
  EXPECT_EQ(font(FontFace::Proportional, 15.4f)->FontSize, 15);
  EXPECT_EQ(font(FontFace::Proportional, 100)->FontSize, 32);
  EXPECT_EQ(font(FontFace::Monospace, 16)->FontSize, 12);
  EXPECT_NE(font(FontFace::Proportional, 14), font(FontFace::Strong, 14));
  // Monospace: every digit and the colon advance alike; proportional: "1" is not as wide as "0"... or
  // at least differs from the monospace advance of "i" and "W".
  ImFont* mono = font(FontFace::Monospace, 12);
  EXPECT_EQ(mono->FindGlyph('i')->AdvanceX, mono->FindGlyph('W')->AdvanceX);
  ImFont* prop = font(FontFace::Proportional, 12);
  EXPECT_LT(prop->FindGlyph('i')->AdvanceX, prop->FindGlyph('W')->AdvanceX);
}

// What the glyphs of a display text stand for.
std::u32string shown_chars(const std::string& display) {
  std::u32string chars;
  for (char32_t c : code_points(display)) chars += shell::original_of(ImWchar(c));
  return chars;
}

TEST(ShellFonts, DisplayTextMapsOnlyTheStandInCharacters) {
  struct Case {
    std::string in;
    std::u32string shown;  // empty: the text stays as it is
  };
  const Case cases[] = {
      {"💾 Save (S)", U"💾 Save (S)"},
      {"🔊 Unmuted (40%)", U"🔊 Unmuted (40%)"},
      {"caf\xEF\xBF\xBD.jpg", U"caf\uFFFD.jpg"},
      {"a\xC2\x85"
       "b \xC2\x80\xC2\x9F",
       U"a\uFFFDb \uFFFD\uFFFD"},  // C1 controls show as U+FFFD
      {"plain ★ text ¡ÿ", U""},
      {"🎉 party", U""},           // astral, but not one of the texts' symbols
      {"\xF0\x9F\x92", U""},      // cut short
      {"\xF0\x9F\x92\x41", U""},  // not a continuation byte
      {"\xEF\xBF", U""},          // U+FFFD cut short
      {"\xC2", U""},
      {"", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string out = display_text(c.in);
    if (c.shown.empty()) {
      EXPECT_EQ(out, c.in);
      continue;
    }
    EXPECT_EQ(shown_chars(out), c.shown);
    // Their glyph codes are low, which keeps the fonts' lookup tables short.
    for (char32_t cp : code_points(out)) EXPECT_LT(cp, 0x3000u);
  }
  EXPECT_NE(display_text("💾"), display_text("📁"));
}

// A font's lookup tables have an entry for every code up to its highest glyph's. The replacement
// character and the stand-ins must not raise them to 64 K entries for every baked font; a name
// in another script raises them only as far as its characters.
TEST(ShellFonts, LookupTablesEndAtTheHighestCharacterAsked) {
  HeadlessShell shell;
  shell.ui().ensure_glyphs("Σ 鶴 \xEF\xBF\xBD \xC2\x85 bad\xFF");  // 鶴: asked by no other test
  ASSERT_TRUE(shell.settle_fonts());
  for (const ImFont* f : shared_font_atlas().Fonts) {
    SCOPED_TRACE(f->FontSize);
    // The title size draws no names.
    if (f->FontSize < 32) EXPECT_NE(f->FindGlyphNoFallback(U'鶴'), nullptr) << "no fallback glyph";
    EXPECT_LT(f->IndexLookup.Size, 0xE000);
    EXPECT_EQ(f->IndexAdvanceX.Size, f->IndexLookup.Size);
    // What a font lacks, and what lies beyond its tables, is drawn as U+FFFD.
    ASSERT_NE(f->FallbackGlyph, nullptr);
    EXPECT_EQ(shell::original_of(ImWchar(f->FallbackGlyph->Codepoint)), U'\uFFFD');
    EXPECT_TRUE(f->FallbackGlyph->Visible);
    EXPECT_EQ(f->FindGlyph(0xFFFD), f->FallbackGlyph);
    EXPECT_EQ(f->FindGlyph(0x2FE0), f->FallbackGlyph);  // unassigned
    EXPECT_EQ(f->FallbackAdvanceX, f->FallbackGlyph->AdvanceX);
  }
  const std::string name = "鶴\xEF\xBF\xBD\xC2\x85.jpg";
  shell.frame([&](Frame&) { ImGui::TextUnformatted(display_text(name).c_str()); });
  EXPECT_EQ(shell.drawn_text(), "鶴\uFFFD\uFFFD.jpg");
}

TEST(ShellHeadless, DrawnTextReadsBackWithSymbols) {
  HeadlessShell shell;
  shell.frame([](Frame&) {
    ImGui::GetWindowDrawList()->AddText(font(FontFace::Proportional, 16), 16, {20, 20}, 0xFFFFFFFF,
                                        display_text("🔊 Unmuted (45%)").c_str());
    ScopedFont strong(FontFace::Strong, 14);
    ImGui::SetCursorPos({20, 100});
    ImGui::Button(display_text("💾 Save (S)").c_str());
  });
  const std::string text = shell.drawn_text();
  EXPECT_NE(text.find("🔊 Unmuted (45%)"), std::string::npos) << text;
  EXPECT_NE(text.find("💾 Save (S)"), std::string::npos) << text;
}

TEST(ShellHeadless, ButtonClickedThroughFedInput) {
  HeadlessShell shell;
  int clicks = 0;
  auto draw = [&](Frame&) {
    ImGui::SetCursorPos({100, 100});
    if (ImGui::Button("Open File...", {120, 30})) ++clicks;
  };
  shell.frame(draw);
  shell.click(PointerButton::Primary, {150, 110});
  shell.frames(draw);
  EXPECT_EQ(clicks, 1);
  shell.click(PointerButton::Primary, {400, 400});
  shell.frames(draw);
  EXPECT_EQ(clicks, 1);
}

// What the variable held before the scope (none: unset) must be what it holds after it.
struct EnvCase {
  const char* name;
  std::optional<std::string> before;
};

class ShellScopedEnv : public testing::TestWithParam<EnvCase> {};

TEST_P(ShellScopedEnv, SetInsideAndPutBackAfter) {
  const char* kName = "KAVLO_SCOPED_ENV_TEST";
  if (GetParam().before)
    setenv(kName, GetParam().before->c_str(), 1);
  else
    unsetenv(kName);
  {
    shell::ScopedEnv scoped(kName, "/dev/null");
    ASSERT_NE(std::getenv(kName), nullptr);
    EXPECT_STREQ(std::getenv(kName), "/dev/null");
  }
  const char* after = std::getenv(kName);
  if (GetParam().before) {
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::string(after), *GetParam().before);
  } else {
    EXPECT_EQ(after, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellScopedEnv,
                         testing::Values(EnvCase{"Unset", std::nullopt}, EnvCase{"Empty", std::string()},
                                         EnvCase{"UserFile", std::string("/home/someone/.XCompose")}),
                         [](const testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

// Two frames drawn one after the other: the second is shown again only when it differs.
// Two real textures a case may draw.
using Pictures = std::array<ImTextureID, 2>;
struct ShownCase {
  const char* name;
  std::function<void(ImDrawList&, const Pictures&)> first, second;
  bool same;
};

void box(ImDrawList& dl, float x, ImU32 colour) { dl.AddRectFilled({x, 10}, {x + 40, 50}, colour); }
void picture(ImDrawList& dl, ImTextureID texture) { dl.AddImage(texture, {10, 10}, {90, 70}); }

class ShellShownFrame : public testing::TestWithParam<ShownCase> {};

TEST_P(ShellShownFrame, OnlyAChangedFrameIsShownAgain) {
  HeadlessShell shell;
  shell::ShownFrame shown;
  const std::vector<uint8_t> pixels(4 * 4 * 4, 128);
  UiContext ui = shell.ui();
  const Texture one = ui.load_texture("one", 4, 4, pixels), two = ui.load_texture("two", 4, 4, pixels);
  const Pictures pictures{one.id(), two.id()};
  const auto draw = [&](const std::function<void(ImDrawList&, const Pictures&)>& paint) {
    shell.frame([&](Frame&) { paint(*ImGui::GetWindowDrawList(), pictures); });
    return shown.same_as_shown(shell.draw_data());
  };
  // The toolkit sizes its root area in the first frames.
  EXPECT_FALSE(draw(GetParam().first));
  for (int i = 0; i < 3; ++i) draw(GetParam().first);
  EXPECT_TRUE(draw(GetParam().first));
  EXPECT_EQ(draw(GetParam().second), GetParam().same);
  // Once the screen is lost even the same frame is shown.
  shown.forget();
  EXPECT_FALSE(draw(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ShellShownFrame,
    testing::Values(ShownCase{"SameBox", [](ImDrawList& dl, const Pictures&) { box(dl, 10, IM_COL32_WHITE); },
                              [](ImDrawList& dl, const Pictures&) { box(dl, 10, IM_COL32_WHITE); }, true},
                    ShownCase{"MovedByAPixel", [](ImDrawList& dl, const Pictures&) { box(dl, 10, IM_COL32_WHITE); },
                              [](ImDrawList& dl, const Pictures&) { box(dl, 11, IM_COL32_WHITE); }, false},
                    ShownCase{"OtherColour", [](ImDrawList& dl, const Pictures&) { box(dl, 10, IM_COL32_WHITE); },
                              [](ImDrawList& dl, const Pictures&) { box(dl, 10, IM_COL32(255, 255, 254, 255)); },
                              false},
                    ShownCase{"OtherTexture", [](ImDrawList& dl, const Pictures& p) { picture(dl, p[0]); },
                              [](ImDrawList& dl, const Pictures& p) { picture(dl, p[1]); }, false},
                    ShownCase{"Clipped", [](ImDrawList& dl, const Pictures&) { box(dl, 10, IM_COL32_WHITE); },
                              [](ImDrawList& dl, const Pictures&) {
                                dl.PushClipRect({0, 0}, {30, 30});
                                box(dl, 10, IM_COL32_WHITE);
                                dl.PopClipRect();
                              },
                              false},
                    ShownCase{"NothingAfterABox", [](ImDrawList& dl, const Pictures&) { box(dl, 10, IM_COL32_WHITE); },
                              [](ImDrawList&, const Pictures&) {}, false}),
    [](const testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavlo
