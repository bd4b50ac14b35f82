// The start card: shown while there is nothing to view and no starred filter narrows the list.
#include <algorithm>
#include <limits>
#include <string>

#include "platform/shell/fonts.h"
#include "theme.h"
#include "viewer.h"

namespace kavlo {

namespace {

// Gap from the card's top to the first item, and from each side when setting the hint's wrap
// width.
constexpr float kCardInset = 24.0f;
constexpr float kButtonTextSize = 14.0f;
constexpr float kButtonSpacing = 12.0f;

constexpr char kControlsSummary[] =
    "Shortcuts:  \u2190 / \u2192: Nav  |  Space: Play/Pause  |  e: Next Frame  |  "
    "Shift/Alt/Ctrl + \u2190/\u2192: Jump  |  Ctrl+\u2191/\u2193: Volume  |  M: Mute  |  "
    "R / L: Rotate  |  Wheel: Zoom";

// Lays out items top to bottom, each centred horizontally on `centre_x`.
class ColumnCursor {
 public:
  ColumnCursor(ImDrawList* painter, float centre_x, float y) : painter_(painter), centre_x_(centre_x), y_(y) {}

  void space(float points) { y_ += points; }
  float y() const { return y_; }

  // Text wrapped at `wrap_width` (none when 0), every line centred.
  void text(std::string_view utf8, FontFace face, float size, ImU32 colour, float wrap_width = 0.0f) {
    const std::string shown = display_text(utf8);
    ImFont* f = font(face, size);
    const char* line = shown.c_str();
    const char* const end = line + shown.size();
    while (line < end) {
      // The wrap call takes a scale relative to the font's own size, hence size / FontSize.
      const char* line_end = wrap_width > 0 ? f->CalcWordWrapPositionA(size / f->FontSize, line, end, wrap_width) : end;
      if (line_end == line) ++line_end;  // a word wider than the wrap width still takes a line
      const ImVec2 extent = f->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, line, line_end);
      painter_->AddText(f, size, ImVec2(centre_x_ - extent.x / 2, y_), colour, line, line_end);
      // Lines are spaced exactly one text size apart, with no extra leading.
      y_ += size;
      line = line_end;
      while (line < end && *line == ' ') ++line;  // the break's spaces start no line
    }
  }

 private:
  ImDrawList* painter_;
  float centre_x_;
  float y_;
};

struct StartButton {
  const char* label;
  AppAction action;
};
constexpr StartButton kStartButtons[] = {
    {"Open File...", AppAction::OpenFile},
    {"Open Folder...", AppAction::OpenFolder},
    {"Register File Types", AppAction::RegisterFileTypes},
};

// The row of buttons, centred on `centre_x` with its top at `top`; returns the row's height.
float show_empty_state_buttons(ActionRequest& request, float centre_x, float top) {
  ScopedFont scoped(FontFace::Proportional, kButtonTextSize);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // Starting one spacing below zero means n buttons add only n − 1 gaps.
  float width = -kButtonSpacing;
  for (const StartButton& b : kStartButtons) width += ImGui::CalcTextSize(b.label).x + 2 * padding.x + kButtonSpacing;
  const float height = ImGui::GetFontSize() + 2 * padding.y;

  float x = centre_x - width / 2;
  for (const StartButton& b : kStartButtons) {
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    ImGui::PushID(b.label);
    // The button's own size decides where the next one goes, because x advances by the last item's
    // rectangle.
    if (view_button(b.label, ImVec2(0, 0))) request.action = b.action;
    ImGui::PopID();
    x += ImGui::GetItemRectSize().x + kButtonSpacing;
  }
  return height;
}

}  // namespace

ImVec2 start_card_size(const Rect& view) {
  // The card keeps 40 points less than the view on each axis and is capped at 480 × 320; for
  // example, a 400 × 300 view gives a 360 × 260 card.
  return {std::min(view.width() - 40.0f, 480.0f), std::min(view.height() - 40.0f, 320.0f)};
}

ActionRequest show_start_screen(const Rect& view) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImVec2 size = start_card_size(view);
  const ImVec2 centre = view.center();
  const ImVec2 min(centre.x - size.x / 2, centre.y - size.y / 2);
  const ImVec2 max(centre.x + size.x / 2, centre.y + size.y / 2);
  painter->AddRectFilled(min, max, kCardFill, 16.0f);
  painter->AddRect(min, max, kCardBorder, 16.0f, ImDrawFlags_None, 1.0f);

  ActionRequest request;
  ColumnCursor column(painter, centre.x, min.y + kCardInset);
  column.space(16);
  column.text("kavlo", FontFace::Strong, 32, kAccent);
  column.space(6);
  column.text("Minimalist Modern Photo & Video Viewer", FontFace::Proportional, 14, kCardSubtitle);
  column.space(20);
  column.text("Drag & drop photos or videos here", FontFace::Proportional, 15, kCardText);
  column.space(16);
  // The buttons are placed at the column's current y, and the height they return moves the column
  // past them.
  column.space(show_empty_state_buttons(request, centre.x, column.y()));
  column.space(18);
  // The wrap width is the card's inner width, kept at least 1, because a width of 0 would turn
  // wrapping off.
  column.text(kControlsSummary, FontFace::Proportional, 11, kCardHint, std::max(size.x - 2 * kCardInset, 1.0f));
  return request;
}

}  // namespace kavlo
