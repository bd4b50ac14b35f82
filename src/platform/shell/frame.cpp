/*
 * Creates and destroys toolkit contexts that share the process-wide font atlas and are registered
 * for font rebuilds, runs one toolkit frame, and flattens draw data to bytes so ShownFrame can
 * tell whether a frame repeats the one last shown. run_frame feeds the collector's input into the
 * current context and opens a borderless root window over the whole display. It lets the caller
 * draw into a Frame, asks for one more repaint while a window has a pending scroll, and ends with
 * Render, leaving the draw data ready for flatten.
 */
#include "platform/shell/frame.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <type_traits>

#include "platform/shell/font_updates.h"
#include "platform/shell/fonts.h"

namespace kavlo {

// Passes this context along so that glyphs missing from the shared atlas are asked for on its
// behalf.
void UiContext::ensure_glyphs(std::string_view utf8) { shell::want_glyphs(utf8, context_); }

}  // namespace kavlo

namespace kavlo::shell {

namespace {

// A window scrolls to a target asked for in one frame at the start of the next.
bool scroll_asked() {
  // A ScrollTarget component holds FLT_MAX when nothing is pending, so any smaller value on an
  // active window means it will move in the next frame.
  for (const ImGuiWindow* window : GImGui->Windows)
    if (window->Active && (window->ScrollTarget.x < FLT_MAX || window->ScrollTarget.y < FLT_MAX)) return true;
  return false;
}

}  // namespace

ImGuiContext* create_toolkit_context() {
  ImFontAtlas& atlas = shared_font_atlas();
  // Because every context is built on the same atlas, they all draw from one glyph texture, and
  // track_fonts_of lets later rebuilds reach this context.
  ImGuiContext* context = ImGui::CreateContext(&atlas);
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  // With null file names, the toolkit neither reads nor writes its settings and log files.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.FontDefault = font(FontFace::Proportional, kDefaultFontSize);
  track_fonts_of(context);
  return context;
}

void destroy_toolkit_context(ImGuiContext* context) {
  untrack_fonts_of(context);
  ImGui::DestroyContext(context);
}

void run_frame(InputCollector& collector, FrameInput& input, ImVec2 display_size, UiContext ui,
               const std::function<void(Frame&)>& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display_size;
  // The toolkit gets at least 0.1 ms, so a zero or negative dt never reaches it, while the
  // collector still sees the raw input.dt.
  io.DeltaTime = std::max(input.dt, 1e-4f);
  collector.begin_frame(io, input, input.dt);
  // This is read between begin_frame and NewFrame, so it records whatever the collector still
  // holds back for later frames.
  input.input_pending = collector.queued();
  ImGui::NewFrame();
  collector.end_frame(io, input);

  // The root area: the whole content area, no padding, no frame of its own.
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(display_size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags kRootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                          ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##root", nullptr, kRootFlags);
  // The pops come right after Begin because the root window has already taken these styles, so
  // windows opened by the views keep the default ones.
  ImGui::PopStyleVar(3);
  Frame frame(std::move(ui), input, Rect{{0, 0}, display_size});
  draw(frame);
  ImGui::End();
  // Nothing else may ask for the frame that shows the scroll.
  if (scroll_asked()) frame.request_repaint();
  ImGui::Render();
}

namespace {

template <typename T>
void append(std::vector<std::byte>& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* bytes = reinterpret_cast<const std::byte*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
void append_all(std::vector<std::byte>& out, const ImVector<T>& values) {
  // Writing the element count before the raw bytes keeps two lists whose buffers split differently
  // from flattening to the same sequence.
  append(out, values.Size);
  const auto* bytes = reinterpret_cast<const std::byte*>(values.Data);
  out.insert(out.end(), bytes, bytes + size_t(values.Size) * sizeof(T));
}

// Everything the renderer reads from the draw data, field by field (no padding bytes).
void flatten(const ImDrawData& data, std::vector<std::byte>& out) {
  out.clear();
  append(out, data.DisplayPos);
  append(out, data.DisplaySize);
  append(out, data.FramebufferScale);
  append(out, data.CmdListsCount);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    append_all(out, list.VtxBuffer);
    append_all(out, list.IdxBuffer);
    append(out, list.CmdBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      append(out, cmd.ClipRect);
      append(out, cmd.TextureId);
      append(out, cmd.VtxOffset);
      append(out, cmd.IdxOffset);
      append(out, cmd.ElemCount);
      append(out, cmd.UserCallback);
      append(out, cmd.UserCallbackData);
    }
  }
}

}  // namespace

bool ShownFrame::same_as_shown(const ImDrawData& data) {
  flatten(data, next_);
  // An empty shown_ (the first frame, or after forget) never counts as equal, so that frame is
  // always drawn. The swap keeps both buffers' capacity, and flatten clears next_ before its next
  // use.
  const bool same = !shown_.empty() && next_ == shown_;
  std::swap(shown_, next_);
  return same;
}

}  // namespace kavlo::shell
