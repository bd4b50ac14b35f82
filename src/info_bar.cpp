// The strip across the top of the viewer: name, position, details and the toolbar.
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "platform/shell_fonts.h"
#include "viewer.h"

namespace kavlo {

namespace {

// The strip's height; its middle, kBarHeight / 2 below the view's top, is where every text and
// button is centred vertically.
constexpr float kBarHeight = 42.0f;
const ImU32 kAccent = IM_COL32(56, 189, 248, 255);

// Turns 0–255 components into the 0–1 floats ImGui colours use; for example, colour(56, 189, 248,
// 255) gives about (0.22, 0.74, 0.97, 1.0).
ImVec4 colour(int r, int g, int b, int a) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

// Draws one text of the row at x, centred on the row's middle; returns its width.
float row_text(ImDrawList* dl, float x, float mid_y, FontFace face, float size, ImU32 col, const std::string& text) {
  ImFont* f = font(face, size);
  const std::string shown = display_text(text);
  // Measures the text after display_text, at the size it is drawn, so the width returned matches
  // what appears; a FLT_MAX wrap width keeps it on one line.
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  // The top is placed half the text's height above mid_y, which centres the text on the row.
  dl->AddText(f, size, ImVec2(x, mid_y - extent.y / 2), col, shown.c_str());
  return extent.x;
}

const char* sort_label(SortBy key, bool descending) {
  // The down arrow marks descending order and the up arrow ascending.
  if (key == SortBy::Filename) return descending ? "\u21c5 Name \u2193" : "\u21c5 Name \u2191";
  return descending ? "\u21c5 Date \u2193" : "\u21c5 Date \u2191";
}

const char* sort_tooltip_line(SortBy key, bool descending) {
  if (key == SortBy::Filename) return descending ? "Sort: Filename (Z \u2192 A)" : "Sort: Filename (A \u2192 Z)";
  return descending ? "Sort: Creation Date (Newest first)" : "Sort: Creation Date (Oldest first)";
}

// How a toolbar button differs from a plain one.
struct Look {
  // Unset colours keep the style's own; only the set ones are pushed for the button and popped
  // after it.
  std::optional<ImVec4> text;
  std::optional<ImVec4> fill;
  bool strong = false;
};

// Lays buttons out from the right end of the row towards the left.
class RightToLeft {
 public:
  // x_ starts at the right end and only ever decreases as buttons are placed.
  RightToLeft(float right, float mid_y) : x_(right), mid_y_(mid_y) {}

  // A button; true when clicked with the primary button (or activated from the keyboard).
  bool button(const std::string& label, const Look& look = Look()) {
    // The font is in scope before measuring, so CalcTextSize measures with the font the button is
    // drawn in.
    ScopedFont scoped(look.strong ? FontFace::Strong : FontFace::Proportional, 12.0f);
    const std::string shown = display_text(label);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 text = ImGui::CalcTextSize(shown.c_str());
    const ImVec2 size(text.x + 2 * padding.x, text.y + 2 * padding.y);
    // x_ moves left by the button's width before placing it, so the button ends where the previous
    // x_ stood; at right = 100 with width 40, it spans 60..100, and the 6 px step after it makes
    // the next button end at 54.
    x_ -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(x_, mid_y_ - size.y / 2));
    int pushed = 0;
    if (look.text) {
      ImGui::PushStyleColor(ImGuiCol_Text, *look.text);
      ++pushed;
    }
    if (look.fill) {
      ImGui::PushStyleColor(ImGuiCol_Button, *look.fill);
      ++pushed;
    }
    const bool clicked = ImGui::Button(shown.c_str(), size);
    // Pops exactly as many colours as were pushed, keeping ImGui's colour stack balanced from one
    // button to the next.
    ImGui::PopStyleColor(pushed);
    x_ -= 6.0f;
    return clicked;
  }

 private:
  float x_;
  float mid_y_;
};

void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", display_text(text).c_str());
}

// The call order is the right-to-left order, so Fullscreen is the rightmost button; each click
// overwrites request.action.
void show_toolbar(RightToLeft& row, ActionRequest& request, const Viewer& viewer, std::size_t count) {
  auto set = [&](AppAction action) { request.action = action; };
  if (row.button("\u26f6 Fullscreen")) set(AppAction::ToggleFullscreen);
  if (row.button("\u25a6 Grid")) set(AppAction::ToggleGrid);

  const bool filter = viewer.filter_shown;
  Look starred_look;
  if (filter) starred_look = {colour(250, 204, 21, 255), colour(55, 45, 14, 220), true};
  if (row.button(filter ? "\u2605 Starred" : "\u2606 Starred", starred_look)) set(AppAction::ToggleStarredFilter);
  tooltip("Show only starred photos (Ctrl+*)");

  if (row.button(sort_label(viewer.sort_by_shown, viewer.descending_shown))) set(AppAction::CycleSort);
  // IsItemClicked refers to the last item submitted, the sort button, whose button() call reports
  // only primary clicks.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) set(AppAction::ReverseSort);
  tooltip(fmt::format("{}\nClick: Cycle sort (O)\nRight-click: Reverse order (Shift+O)",
                      sort_tooltip_line(viewer.sort_by_shown, viewer.descending_shown))
              .c_str());

  if (row.button("\u21ba Rotate")) set(AppAction::RotateClockwise);
  if (row.button("\u21c4 Flip")) set(AppAction::FlipVideo);
  // The && short-circuits, so the Save button is neither created nor given space unless the
  // rotation is off a multiple of 360.
  if (viewer.rotation % 360 != 0 && row.button("\U0001f4be Save (S)", {colour(56, 189, 248, 255), {}, false})) {
    set(AppAction::SaveOrientation);
  }

  Look fit_look;
  if (viewer.fit_to_window) fit_look = {colour(56, 189, 248, 255), colour(14, 45, 75, 220), true};
  if (row.button("\u2922 Fit Window", fit_look)) set(AppAction::ToggleFitToWindow);
  tooltip("Fit to Window (Ctrl+F)\nScales down large images and upscales small images to fit window");

  if (row.button("\u2299 Fit")) set(AppAction::FitToScreen);
  if (row.button("1:1")) set(AppAction::ActualSize);
  if (row.button("\U0001f4c1 Open")) set(AppAction::OpenFile);
  // Delete is offered only when there is at least one photo.
  if (count != 0) {
    if (row.button("\U0001f5d1 Delete", {colour(248, 113, 113, 255), colour(45, 25, 30, 180), false})) {
      set(AppAction::Delete);
      // arg_a is 1 when Shift is held at the click (permanent delete, as the tooltip says) and 0
      // otherwise.
      request.arg_a = ImGui::GetIO().KeyShift ? 1 : 0;
    }
    tooltip("Move to Recycle Bin (Del)\nPermanently Delete (Shift+Del)");
  }
  if (row.button("\u2699 Associate")) set(AppAction::RegisterFileTypes);
}

}  // namespace

// The thresholds are binary: 1023 gives "1023 B", 1536 gives "1.5 KB", and 1048576 gives "1.0 MB".
std::string size_text(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string zoom_text(float scale, bool fit, bool fit_to_window) {
  // Rounds to a whole percent; for example, a scale of 0.756 gives 76.
  const double p = std::round(100.0 * static_cast<double>(scale));
  // NaN becomes 0, and values beyond int32's range are clamped before the cast, so the conversion
  // never goes out of range.
  const int32_t percent = std::isnan(p) ? 0
                          : p <= std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                          : p >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                     : static_cast<int32_t>(p);
  // The fit modes take precedence over the plain 100% case.
  if (fit_to_window) return fmt::format("{}% Fit Window", percent);
  if (fit) return fmt::format("{}% Fit", percent);
  if (std::abs(scale - 1.0f) < 0.005f) return "100%";
  return fmt::format("{}%", percent);
}

ActionRequest info_bar(const Rect& view, const std::string& name, const LoadedImage* current, std::size_t index,
                       std::size_t count, const Viewer& viewer, float scale, bool loading) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float bottom = view.min.y + kBarHeight;
  dl->AddRectFilled(view.min, ImVec2(view.max.x, bottom), IM_COL32(12, 14, 18, 210));
  dl->AddLine(ImVec2(view.min.x, bottom), ImVec2(view.max.x, bottom), IM_COL32(255, 255, 255, 18), 1.0f);

  const float mid = view.min.y + kBarHeight / 2;
  // Each left-side text advances x by its measured width plus a gap; the position is shown
  // 1-based, so index 0 of 5 reads "1/5".
  float x = view.min.x + 14;
  x += row_text(dl, x, mid, FontFace::Strong, 14, kAccent, "kavlo") + 8;
  x += row_text(dl, x, mid, FontFace::Proportional, kDefaultFontSize, IM_COL32(255, 255, 255, 40), "|") + 8;
  x += row_text(dl, x, mid, FontFace::Proportional, 13, IM_COL32(160, 175, 200, 255),
                fmt::format("{}/{}", index + 1, count)) + 10;
  x += row_text(dl, x, mid, FontFace::Strong, 13, IM_COL32(235, 240, 250, 255), name) + 8;
  // Details need a loaded image; otherwise a loading note is shown while loading, and nothing when
  // neither holds.
  if (current) {
    row_text(dl, x, mid, FontFace::Proportional, 12, IM_COL32(130, 140, 160, 255),
             fmt::format("({}\u00d7{}, {}, {})", current->width, current->height, size_text(current->file_size),
                         zoom_text(scale, viewer.fit, viewer.fit_to_window)));
  } else if (loading) {
    row_text(dl, x, mid, FontFace::Italic, 12, kAccent, "(Loading...)");
  }

  ActionRequest request;
  // The toolbar starts 14 px in from the right edge, mirroring the 14 px left margin.
  RightToLeft row(view.max.x - 14, mid);
  // The spacing change is popped right after the toolbar, so it applies to its buttons only.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
  show_toolbar(row, request, viewer, count);
  ImGui::PopStyleVar();
  // When nothing was clicked, the request stays default-constructed.
  return request;
}

}  // namespace kavlo
