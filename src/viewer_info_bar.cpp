// The information bar across the top of the viewer and its toolbar.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <imgui_internal.h>

#include "platform/shell_fonts.h"
#include "video_player.h"
#include "viewer.h"

namespace kavlo {

namespace {

constexpr float kBarHeight = 42.0f;
constexpr float kRowInset = 14.0f;
constexpr float kButtonSpacing = 6.0f;
constexpr float kButtonTextSize = 12.0f;
const ImU32 kAccent = IM_COL32(56, 189, 248, 255);

// Lays out items left to right along a row, each centred on the row's middle.
class RowCursor {
 public:
  // `middle` is the row's vertical centre, and `x` moves right by each item's width and by each
  // space.
  RowCursor(ImDrawList* painter, float x, float middle) : painter_(painter), x_(x), middle_(middle) {}

  void space(float points) { x_ += points; }

  void text(std::string_view utf8, FontFace face, float size, ImU32 colour) {
    const std::string shown = display_text(utf8);
    ImFont* f = font(face, size);
    // Measured with an unlimited width and no wrapping, so the text stays on one line and its full
    // width advances the cursor.
    const ImVec2 extent = f->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, shown.c_str());
    painter_->AddText(f, size, ImVec2(x_, middle_ - extent.y / 2), colour, shown.c_str());
    x_ += extent.x;
  }

 private:
  ImDrawList* painter_;
  float x_;
  float middle_;
};

// The video's details are shown whenever a video is present. `current` is only dereferenced when
// there is no video, so the caller must then pass a non-null image.
std::string details_text(const LoadedImage* current, const std::optional<VideoInfo>& video, const Viewer& viewer,
                         float scale) {
  if (video) {
    return fmt::format("({}\u00d7{}, {}, {}, Video)", video->width, video->height, size_text(video->file_size),
                       format_duration(video->duration));
  }
  return fmt::format("({}\u00d7{}, {}, {})", current->width, current->height, size_text(current->file_size),
                     zoom_text(scale, viewer.fit, viewer.fit_to_window));
}

// How a toolbar button stands out; an unset colour keeps the toolkit's own.
struct ButtonLook {
  std::optional<ImU32> text;
  std::optional<ImU32> fill;
  bool strong = false;
};

// Places buttons from the right end of the row leftwards, each centred on the row's middle.
class ToolbarCursor {
 public:
  ToolbarCursor(float right, float middle) : right_(right), middle_(middle) {}

  // Draws one button; returns which pointer button clicked it (keyboard activation counts as
  // primary). `id` keeps the widget the same while its label changes.
  std::optional<PointerButton> button(const char* id, std::string_view label, const ButtonLook& look = {},
                                      bool secondary = false) {
    ScopedFont scoped(look.strong ? FontFace::Strong : FontFace::Proportional, kButtonTextSize);
    const std::string shown = display_text(label);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 text = ImGui::CalcTextSize(shown.c_str());
    const ImVec2 size(text.x + 2 * padding.x, text.y + 2 * padding.y);
    // Buttons are placed right to left: each one takes its width from the right edge, and the gap
    // is reserved for the next button further left.
    right_ -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(right_, middle_ - size.y / 2));
    right_ -= kButtonSpacing;

    // Counts the colours pushed so that exactly that many are popped after the button.
    int colours = 0;
    if (look.text) {
      ImGui::PushStyleColor(ImGuiCol_Text, *look.text);
      ++colours;
    }
    if (look.fill) {
      ImGui::PushStyleColor(ImGuiCol_Button, *look.fill);
      ++colours;
    }
    ImGui::PushID(id);
    const ImGuiButtonFlags flags = secondary ? ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight
                                             : ImGuiButtonFlags_MouseButtonLeft;
    // The "###b" suffix and the pushed `id` give the button an identity that does not depend on
    // the label, so a label like the starred or sort text can change without breaking the click.
    const bool pressed = ImGui::ButtonEx((shown + "###b").c_str(), size, flags);
    ImGui::PopID();
    ImGui::PopStyleColor(colours);
    if (!pressed) return std::nullopt;
    // Keyboard activation and left clicks report Primary. Secondary is reported only for a button
    // that accepts the right button and only when that button was just released.
    return secondary && ImGui::IsMouseReleased(ImGuiMouseButton_Right) ? PointerButton::Secondary
                                                                       : PointerButton::Primary;
  }

 private:
  float right_;
  float middle_;
};

// Refers to the widget drawn just before the call, so it must directly follow its button.
void tooltip(std::string_view text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", display_text(text).c_str());
}

// The first button drawn ends up rightmost. If more than one is clicked in a frame, the later one
// overwrites request.action.
void show_toolbar(ToolbarCursor& bar, ActionRequest& request, const Viewer& viewer, std::size_t count) {
  const auto on_click = [&](std::optional<PointerButton> clicked, AppAction action) {
    if (clicked) request.action = action;
  };

  on_click(bar.button("fullscreen", "\u26f6 Fullscreen"), AppAction::ToggleFullscreen);
  on_click(bar.button("grid", "\u25a6 Grid"), AppAction::ToggleGrid);

  const ButtonLook starred_on{IM_COL32(250, 204, 21, 255), IM_COL32(55, 45, 14, 220), true};
  on_click(bar.button("starred", viewer.filter_shown ? "\u2605 Starred" : "\u2606 Starred",
                      viewer.filter_shown ? starred_on : ButtonLook{}),
           AppAction::ToggleStarredFilter);
  tooltip("Show only starred photos (Ctrl+*)");

  if (auto clicked = bar.button("sort", sort_label(viewer.sort_by_shown, viewer.descending_shown), {}, true)) {
    request.action = *clicked == PointerButton::Secondary ? AppAction::ReverseSort : AppAction::CycleSort;
  }
  tooltip(sort_tooltip(viewer.sort_by_shown, viewer.descending_shown));

  on_click(bar.button("rotate", "\u21ba Rotate"), AppAction::RotateClockwise);
  on_click(bar.button("flip", "\u21c4 Flip"), AppAction::FlipVideo);
  // -90 % 360 is -90 in C++, so a negative rotation that is not upright also shows Save.
  if (viewer.rotation % 360 != 0) {
    on_click(bar.button("save", "\U0001f4be Save (S)", {kAccent, {}, false}), AppAction::SaveOrientation);
  }

  const ButtonLook fit_window_on{kAccent, IM_COL32(14, 45, 75, 220), true};
  on_click(bar.button("fit-window", "\u2922 Fit Window", viewer.fit_to_window ? fit_window_on : ButtonLook{}),
           AppAction::ToggleFitToWindow);
  tooltip("Fit to Window (Ctrl+F)\nScales down large images and upscales small images to fit window");

  on_click(bar.button("fit", "\u2299 Fit"), AppAction::FitToScreen);
  on_click(bar.button("actual-size", "1:1"), AppAction::ActualSize);
  on_click(bar.button("open", "\U0001f4c1 Open"), AppAction::OpenFile);

  if (count != 0) {
    const ButtonLook danger{IM_COL32(248, 113, 113, 255), IM_COL32(45, 25, 30, 180), false};
    if (bar.button("delete", "\U0001f5d1 Delete", danger)) {
      request.action = AppAction::Delete;
      // arg_a is 1 when Shift is held while Delete is clicked, and 0 otherwise.
      request.arg_a = ImGui::GetIO().KeyShift ? 1 : 0;
    }
    tooltip("Move to Recycle Bin (Del)\nPermanently Delete (Shift+Del)");
  }

  on_click(bar.button("associate", "\u2699 Associate"), AppAction::RegisterFileTypes);
}

}  // namespace

// Uses 1024-based units. Example: 1536 gives "1.5 KB" and 1048576 gives "1.0 MB"; anything larger
// stays in MB.
std::string size_text(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string zoom_text(float scale, bool fit, bool fit_to_window) {
  // Rounds to whole percent. Example: 0.5 gives 50 and 1.045 gives 104.5, which rounds to 105.
  const float hundredths = std::round(100.0f * scale);
  // Saturating, with not-a-number as 0.
  int32_t percent = 0;
  // 2147483647 is not exactly representable as a float and becomes 2^31, so this test catches
  // every value whose cast would overflow.
  if (hundredths >= 2147483647.0f) {
    percent = std::numeric_limits<int32_t>::max();
  } else if (hundredths <= -2147483648.0f) {
    percent = std::numeric_limits<int32_t>::min();
  } else if (!std::isnan(hundredths)) {
    percent = static_cast<int32_t>(hundredths);
  }
  // The fit-to-window label wins over the fit label, and both come before the exact "100%".
  if (fit_to_window) return fmt::format("{}% Fit Window", percent);
  if (fit) return fmt::format("{}% Fit", percent);
  if (std::abs(scale - 1.0f) < 0.005f) return "100%";
  return fmt::format("{}%", percent);
}

namespace {

struct SortText {
  std::string_view label;
  std::string_view first_tooltip_line;
};

const SortText& sort_text(SortBy sort_by, bool descending) {
  static constexpr SortText kTexts[2][2] = {
      {{"\u21c5 Name \u2191", "Sort: Filename (A \u2192 Z)"}, {"\u21c5 Name \u2193", "Sort: Filename (Z \u2192 A)"}},
      {{"\u21c5 Date \u2191", "Sort: Creation Date (Oldest first)"},
       {"\u21c5 Date \u2193", "Sort: Creation Date (Newest first)"}},
  };
  // Rows are chosen by sort key and columns by direction. Any SortBy other than CreationDate uses
  // the filename row.
  return kTexts[sort_by == SortBy::CreationDate ? 1 : 0][descending ? 1 : 0];
}

}  // namespace

std::string_view sort_label(SortBy sort_by, bool descending) { return sort_text(sort_by, descending).label; }

std::string sort_tooltip(SortBy sort_by, bool descending) {
  return fmt::format("{}\nClick: Cycle sort (O)\nRight-click: Reverse order (Shift+O)",
                     sort_text(sort_by, descending).first_tooltip_line);
}

// Paints the bar and its left-hand text straight onto the window's draw list. The toolbar then
// adds its buttons from the right edge, and the returned request carries the last click, if any.
ActionRequest info_bar(const Rect& view, std::string_view name, const LoadedImage* current, std::size_t index,
                       std::size_t count, const Viewer& viewer, float scale, bool loading,
                       const std::optional<VideoInfo>& video) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float bottom = view.min.y + kBarHeight;
  painter->AddRectFilled(view.min, ImVec2(view.max.x, bottom), IM_COL32(12, 14, 18, 210));
  painter->AddLine(ImVec2(view.min.x, bottom), ImVec2(view.max.x, bottom), IM_COL32(255, 255, 255, 18), 1.0f);

  const float middle = view.min.y + kBarHeight / 2;
  RowCursor row(painter, view.min.x + kRowInset, middle);
  row.text("kavlo", FontFace::Strong, 14, kAccent);
  row.space(8);
  row.text("|", FontFace::Proportional, kDefaultFontSize, IM_COL32(255, 255, 255, 40));
  row.space(8);
  // The position is shown 1-based: index 0 of 5 reads "1/5".
  row.text(fmt::format("{}/{}", index + 1, count), FontFace::Proportional, 13, IM_COL32(160, 175, 200, 255));
  row.space(10);
  row.text(name, FontFace::Strong, 13, IM_COL32(235, 240, 250, 255));
  row.space(8);
  // Details need either a video or a decoded image; the loading note appears only when neither is
  // present.
  if (video || current) {
    row.text(details_text(current, video, viewer, scale), FontFace::Proportional, 12, IM_COL32(130, 140, 160, 255));
  } else if (loading) {
    row.text("(Loading...)", FontFace::Italic, 12, kAccent);
  }

  ActionRequest request;
  ToolbarCursor bar(view.max.x - kRowInset, middle);
  show_toolbar(bar, request, viewer, count);
  return request;
}

}  // namespace kavlo
