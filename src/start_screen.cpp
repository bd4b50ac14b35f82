// The start card: name, tagline, drop hint, the three buttons and the controls summary.
#include <algorithm>

#include "platform/shell_fonts.h"
#include "viewer.h"

namespace kavlo {

namespace {

constexpr char kSummary[] =
    "Shortcuts:  \u2190 / \u2192: Nav  |  Space: Play/Pause  |  e: Next Frame  |  Shift/Alt/Ctrl + \u2190/\u2192: "
    "Jump  |  Ctrl+\u2191/\u2193: Volume  |  M: Mute  |  R / L: Rotate  |  Wheel: Zoom";

// Draws one line centred at `y`; returns its height.
float centred_line(ImDrawList* dl, float centre_x, float y, FontFace face, float size, ImU32 colour,
                   const char* text, float wrap = 0.0f) {
  ImFont* f = font(face, size);
  const std::string shown = display_text(text);
  // Measuring with the wrap width gives the height of all wrapped rows and the width of the
  // widest. The whole block is then centred as one.
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, wrap, shown.c_str());
  dl->AddText(f, size, ImVec2(centre_x - extent.x / 2, y), colour, shown.c_str(), nullptr, wrap);
  return extent.y;
}

void show_empty_state_buttons(ActionRequest& request, float centre_x, float y) {
  struct Button {
    const char* label;
    AppAction action;
  };
  constexpr Button buttons[] = {{"Open File...", AppAction::OpenFile},
                                {"Open Folder...", AppAction::OpenFolder},
                                {"Register File Types", AppAction::RegisterFileTypes}};
  constexpr float spacing = 12.0f;
  ScopedFont scoped(FontFace::Proportional, 14.0f);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  float total = -spacing;
  // Each button is its label plus frame padding on both sides. The sum starts at minus one
  // spacing, so only the gaps between buttons count: three 100-wide buttons give 324 and start 162
  // left of centre.
  for (const auto& b : buttons) total += ImGui::CalcTextSize(b.label).x + 2 * padding.x + spacing;
  float x = centre_x - total / 2;
  for (const auto& b : buttons) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // A click sets the request's action; with no click it stays as ActionRequest was made.
    if (ImGui::Button(b.label)) request.action = b.action;
    x += ImGui::GetItemRectSize().x + spacing;
  }
}

}  // namespace

ActionRequest show_start_screen(const Rect& view) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The card keeps 20 from each edge of the view and grows to at most 480×320.
  const ImVec2 size(std::min(view.width() - 40, 480.0f), std::min(view.height() - 40, 320.0f));
  const ImVec2 c = view.center();
  const ImVec2 min(c.x - size.x / 2, c.y - size.y / 2), max(c.x + size.x / 2, c.y + size.y / 2);
  dl->AddRectFilled(min, max, IM_COL32(22, 26, 34, 240), 16);
  dl->AddRect(min, max, IM_COL32(255, 255, 255, 25), 16, 0, 1.0f);

  ActionRequest request;
  const float content_width = size.x - 48;
  // This is 24 of inner margin plus 16 above the title.
  float y = min.y + 24 + 16;
  y += centred_line(dl, c.x, y, FontFace::Strong, 32, IM_COL32(56, 189, 248, 255), "kavlo") + 6;
  y += centred_line(dl, c.x, y, FontFace::Proportional, 14, IM_COL32(160, 175, 200, 255),
                    "Minimalist Modern Photo & Video Viewer") + 20;
  y += centred_line(dl, c.x, y, FontFace::Proportional, 15, IM_COL32(220, 230, 245, 255),
                    "Drag & drop photos or videos here") + 16;
  show_empty_state_buttons(request, c.x, y);
  // The last item drawn is the third button, so this adds the height of the button row.
  y += ImGui::GetItemRectSize().y + 18;
  centred_line(dl, c.x, y, FontFace::Proportional, 11, IM_COL32(120, 130, 150, 255), kSummary,
               std::max(content_width, 1.0f));
  return request;
}

}  // namespace kavlo
