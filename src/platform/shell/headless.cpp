/*
 * Runs the shell's frame loop without a window: the input calls queue raw events in an
 * InputCollector, and frame() hands them, with the held modifiers, viewport state and frame time,
 * to run_frame. After each frame it checks that every drawn texture still exists, then retires
 * freed ones. The font atlas carries a fake texture id, and glyphs are found afterwards by
 * matching quad UVs against a table built from the atlas, which lets drawn_text and
 * drawn_text_rect read text back out of the vertex buffers. A waker on the shell context records
 * zero-delay repaint requests, which frames_as_window weighs with FrameSchedule to decide when the
 * window would stop drawing.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "platform/shell/font_updates.h"
#include "platform/shell/fonts.h"
#include "platform/shell/frame.h"
#include "platform/shell/headless.h"
#include "platform/shell/input.h"
#include "platform/shell/symbols.h"
#include "platform/shell/textures.h"

namespace kavlo {

namespace {

// Stands for the font atlas in draw commands.
ImTextureID const kFakeAtlas = reinterpret_cast<ImTextureID>(uintptr_t(0xA7));

// Keys a glyph by the UV of its top-left corner, ordered by u0 then v0 so it can be a map key;
// lookups match exact float values only.
struct GlyphKey {
  float u0, v0;
  bool operator<(const GlyphKey& o) const { return u0 < o.u0 || (u0 == o.u0 && v0 < o.v0); }
};
// What is needed to confirm a quad really is this glyph (its opposite UV corner) and to report it
// (character and font size).
struct GlyphInfo {
  char32_t code;
  float u1, v1;
  float size;
};

// Made again whenever the atlas changes.
std::optional<std::map<GlyphKey, GlyphInfo>>& glyph_table() {
  // Empty means the table must be built again on the next lookup; adopt_atlas empties it.
  static std::optional<std::map<GlyphKey, GlyphInfo>> table;
  return table;
}

const std::map<GlyphKey, GlyphInfo>& glyphs_by_uv() {
  auto& table = glyph_table();
  if (table) return *table;
  // Built on first use: invisible glyphs such as space draw no quad and are left out, and when two
  // fonts share a UV corner the later font wins.
  table.emplace();
  for (ImFont* font : shared_font_atlas().Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) (*table)[{g.U0, g.V0}] = {shell::original_of(ImWchar(g.Codepoint)), g.U1, g.V1, font->FontSize};
  return *table;
}

// After a rebuilt atlas came in.
void adopt_atlas() {
  // The rebuilt atlas needs the fake id again so its draw commands stay apart from real textures,
  // and its glyph UVs have moved, so the table is dropped.
  shared_font_atlas().SetTexID(kFakeAtlas);
  glyph_table().reset();
}

// The window would render this frame now: a texture it names must still exist.
void check_textures_drawn(const ImDrawData& data, const shell::FakeTextureStore& textures) {
  // Only commands that draw elements count, and the atlas id is exempt because the fake store
  // never allocates it; aborting stops the test at the first frame that uses a freed texture.
  for (int i = 0; i < data.CmdListsCount; ++i)
    for (const ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer)
      if (cmd.ElemCount > 0 && cmd.TextureId != kFakeAtlas && !textures.allocated(cmd.TextureId)) {
        std::fputs("kavlo: a frame draws a texture that was freed\n", stderr);
        std::abort();
      }
}

}  // namespace

// State behind the pimpl; the toolkit context is owned here and destroyed with the shell.
struct HeadlessShell::Impl {
  ImGuiContext* context = nullptr;
  ImVec2 window_size;
  shell::InputCollector collector;
  // Shared with each UiContext that ui() hands out, so textures made during a frame land in the
  // store that the checks read.
  std::shared_ptr<shell::FakeTextureStore> textures = std::make_shared<shell::FakeTextureStore>();
  Modifiers held;
  bool keypad_multiply = false;
  bool close_pending = false;
  // A frame was asked for without delay, since the flag was last cleared.
  std::shared_ptr<std::atomic<bool>> asked_at_once = std::make_shared<std::atomic<bool>>(false);
};

HeadlessShell::HeadlessShell(ImVec2 window_size)
    : impl_(std::make_unique<Impl>()), context_(std::make_shared<ShellContext>()) {
  impl_->window_size = window_size;
  // Stays the current context, so that what a creator callback sets up (the style) lands here.
  impl_->context = shell::create_toolkit_context();
  // As the window's renderer: a draw list may pass 65,536 vertices.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  shared_font_atlas().SetTexID(kFakeAtlas);
  const Rect whole{{0, 0}, window_size};
  viewport_.outer_rect = whole;
  viewport_.inner_rect = whole;
  viewport_.maximized = false;
  viewport_.fullscreen = false;
  viewport_.focused = true;
  // The lambda captures the shared flag rather than this, so it keeps the flag alive while a
  // worker still holds the waker; only a zero delay counts as asked at once.
  context_->set_waker([asked = impl_->asked_at_once](std::chrono::milliseconds delay) {
    if (delay.count() == 0) asked->store(true);
  });
}

HeadlessShell::~HeadlessShell() {
  // The current-context pointer is cleared first so it does not point at the destroyed context.
  if (ImGui::GetCurrentContext() == impl_->context) ImGui::SetCurrentContext(nullptr);
  shell::destroy_toolkit_context(impl_->context);
}

void HeadlessShell::move_pointer(ImVec2 pos) { impl_->collector.push(shell::PointerMoved{pos}); }
void HeadlessShell::pointer_left() { impl_->collector.push(shell::PointerLeft{}); }
void HeadlessShell::press(PointerButton button) {
  // Modifiers are taken at the time of the call, so hold_modifiers must come before press for it
  // to count.
  impl_->collector.push(shell::ButtonChanged{button, true, impl_->held});
}
void HeadlessShell::release(PointerButton button) {
  impl_->collector.push(shell::ButtonChanged{button, false, impl_->held});
}

// Press and release change the same button, so begin_frame defers the release to the next frame: a
// click needs two frames, which frames() runs.
void HeadlessShell::click(PointerButton button, ImVec2 pos) {
  move_pointer(pos);
  press(button);
  release(button);
}

// The four button changes land in four successive frames.
void HeadlessShell::double_click(PointerButton button, ImVec2 pos) {
  click(button, pos);
  click(button, pos);
}

// Only the vertical axis; the collector converts notches to points and spreads them over frames.
void HeadlessShell::wheel(float notches) { impl_->collector.push(shell::WheelTurned{{0, notches}}); }

void HeadlessShell::key(Key k, bool pressed, Modifiers modifiers) {
  key_event(KeyEvent{k, k, pressed, false, modifiers});
}

void HeadlessShell::key_event(KeyEvent event) { impl_->collector.push(std::move(event)); }

void HeadlessShell::tap(Key k, Modifiers modifiers) {
  key(k, true, modifiers);
  key(k, false, modifiers);
}

void HeadlessShell::text(std::string utf8) { impl_->collector.push(TextEvent{std::move(utf8)}); }
void HeadlessShell::drop(std::filesystem::path path) { impl_->collector.push(shell::FileDropped{std::move(path)}); }
void HeadlessShell::hold_modifiers(Modifiers modifiers) { impl_->held = modifiers; }
void HeadlessShell::set_keypad_multiply(bool down) { impl_->keypad_multiply = down; }
// Reported in the next frame only, because frame() clears it with std::exchange.
void HeadlessShell::request_close() { impl_->close_pending = true; }

UiContext HeadlessShell::ui() {
  ImGui::SetCurrentContext(impl_->context);
  return UiContext(context_, impl_->textures, commands_);
}

void HeadlessShell::frame(const std::function<void(Frame&)>& draw) {
  ImGui::SetCurrentContext(impl_->context);
  // The new atlas is adopted before drawing, so this frame's glyph quads match the rebuilt table.
  if (shell::refresh_fonts()) adopt_atlas();
  // Cleared at the start, so after the frame it holds only this frame's commands and any sent
  // through ui() since.
  commands_.clear();
  FrameInput input;
  input.modifiers = impl_->held;
  input.keypad_multiply_down = impl_->keypad_multiply;
  input.viewport = viewport_;
  input.viewport.close_requested = std::exchange(impl_->close_pending, false);
  input.dt = frame_time_;
  shell::run_frame(impl_->collector, input, impl_->window_size, ui(), draw);
  // The check runs on the finished draw data, before the store retires anything.
  check_textures_drawn(*ImGui::GetDrawData(), *impl_->textures);
  impl_->textures->release_retired();
  last_input_ = std::move(input);
  // Close is answered with a close request in the next frame, as the window does.
  for (const ViewportCommand& command : commands_)
    if (std::holds_alternative<viewport::Close>(command)) impl_->close_pending = true;
}

void HeadlessShell::resize(ImVec2 window_size) {
  impl_->window_size = window_size;
  // The top-left corner of the inner rect is kept, or the origin when there is none; for example,
  // an inner rect at (10, 20) resized to 800 by 600 becomes (10, 20)-(810, 620) for both rects.
  const ImVec2 at = viewport_.inner_rect ? viewport_.inner_rect->min : ImVec2(0, 0);
  viewport_.inner_rect = viewport_.outer_rect = Rect{at, {at.x + window_size.x, at.y + window_size.y}};
}

bool HeadlessShell::frames_as_window(const std::function<void(Frame&)>& draw, int most) {
  shell::FrameSchedule schedule(0);
  for (int i = 0; i < most; ++i) {
    // Cleared before each frame, so only requests made during that frame count.
    impl_->asked_at_once->store(false);
    frame(draw);
    // Whether the window would draw again comes from the input this frame took, whether it sent
    // commands, and whether events still wait.
    const bool due = schedule.next_due(impl_->collector.took_input(), !commands_.empty(), impl_->collector.queued());
    // True once nothing is due and no immediate repaint was asked for; false after `most` frames
    // that all wanted a successor.
    if (!due && !impl_->asked_at_once->load()) return true;
  }
  return false;
}

void HeadlessShell::frames(const std::function<void(Frame&)>& draw) {
  // At least one frame, then more while events wait or wheel movement is still being spread; there
  // is no frame limit here.
  do frame(draw);
  while (impl_->collector.queued() || impl_->collector.smoothing());
}

bool HeadlessShell::settle_fonts() {
  ImGui::SetCurrentContext(impl_->context);
  const bool changed = shell::settle_fonts();
  if (changed) adopt_atlas();
  return changed;
}

const ImDrawData& HeadlessShell::draw_data() const {
  // The caller's current context is put back, and the draw data stays this context's until its
  // next frame.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(impl_->context);
  const ImDrawData* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(previous);
  return *data;
}

uint64_t pixel_hash(std::span<const uint8_t> bytes) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

std::vector<TextureRecord> HeadlessShell::live_textures() const { return impl_->textures->live(); }

std::vector<TextureRecord> HeadlessShell::created_textures() const { return impl_->textures->created(); }

std::optional<TextureRecord> HeadlessShell::texture(ImTextureID id) const { return impl_->textures->record(id); }

namespace {

// One recognized glyph quad: its character, screen box and font size.
struct DrawnGlyph {
  char32_t code;
  Rect box;
  float size;
};

// Every glyph quad of the frame, in drawing order.
std::vector<DrawnGlyph> drawn_glyphs(const ImDrawData& data) {
  const auto& table = glyphs_by_uv();
  std::vector<DrawnGlyph> glyphs;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data.CmdLists[l]->VtxBuffer;
    // Each match needs four vertices, so the scan stops three short of the end; non-glyph vertices
    // are skipped one at a time.
    for (int i = 0; i + 3 < v.Size;) {
      auto it = table.find({v[i].uv.x, v[i].uv.y});
      // A glyph quad is taken to run top-left, top-right, bottom-right: vertex 1 must carry u1 and
      // vertex 2 must carry v1.
      const bool glyph = it != table.end() && v[i + 1].uv.x == it->second.u1 && v[i + 2].uv.y == it->second.v1;
      if (!glyph) {
        ++i;
        continue;
      }
      // The box runs from the top-left vertex to the bottom-right one, and the whole quad is then
      // stepped over.
      glyphs.push_back({it->second.code, Rect{v[i].pos, v[i + 2].pos}, it->second.size});
      i += 4;
    }
  }
  return glyphs;
}

}  // namespace

std::string HeadlessShell::drawn_text() const {
  std::string out;
  const DrawnGlyph* previous = nullptr;
  for (const DrawnGlyph& g : drawn_glyphs(draw_data())) {
    if (previous) {
      const bool new_line =
          std::fabs(g.box.min.y - previous->box.min.y) > previous->size * 0.8f || g.box.min.x < previous->box.max.x - 1;
      if (new_line || g.box.min.x - previous->box.max.x > previous->size * 0.2f) out += ' ';
    }
    shell::append_utf8(out, g.code);
    previous = &g;
  }
  return out;
}

std::optional<Rect> HeadlessShell::drawn_text_rect(std::string_view text) const {
  // Spaces are dropped because drawn glyphs never include them (invisible glyphs are not in the
  // table); an empty result finds nothing.
  std::string wanted(text);
  std::erase(wanted, ' ');
  if (wanted.empty()) return std::nullopt;
  // The glyphs as one UTF-8 text, with where each glyph starts in it.
  const std::vector<DrawnGlyph> glyphs = drawn_glyphs(draw_data());
  std::string drawn;
  std::vector<size_t> starts;
  for (const DrawnGlyph& g : glyphs) {
    starts.push_back(drawn.size());
    shell::append_utf8(drawn, g.code);
  }
  starts.push_back(drawn.size());
  for (size_t first = 0; first < glyphs.size(); ++first) {
    // Matches are tried only at glyph starts and compared as UTF-8 bytes, so a match never begins
    // in the middle of a character.
    if (drawn.compare(starts[first], wanted.size(), wanted) != 0) continue;
    Rect box = glyphs[first].box;
    // Takes the union of the boxes of every glyph whose bytes start inside the match; for example,
    // "ab" found at glyph 3 covers glyphs 3 and 4.
    for (size_t j = first; j < glyphs.size() && starts[j] < starts[first] + wanted.size(); ++j) {
      box.min = {std::min(box.min.x, glyphs[j].box.min.x), std::min(box.min.y, glyphs[j].box.min.y)};
      box.max = {std::max(box.max.x, glyphs[j].box.max.x), std::max(box.max.y, glyphs[j].box.max.y)};
    }
    return box;
  }
  return std::nullopt;
}

// Only commands that draw elements count, as in the freed-texture check.
bool HeadlessShell::drew_texture(ImTextureID id) const {
  const ImDrawData& data = draw_data();
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer)
      if (cmd.TextureId == id && cmd.ElemCount > 0) return true;
  return false;
}

}  // namespace kavlo
