// The information bar across the top of the viewer and its toolbar.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/core.h>
#include <imgui_internal.h>

#include "platform/shell/fonts.h"
#include "theme.h"
#include "video_player.h"
#include "viewer.h"

namespace kavlo {

namespace {

// Height of the bar in points: the fill runs from the view's top down this far, and every item on
// the row is centred on half of it.
constexpr float kBarHeight = 42.0f;
// Kept clear at both ends of the row: the brand starts this far in from the left, and the
// rightmost button ends this far in from the right.
constexpr float kRowInset = 14.0f;
constexpr float kButtonSpacing = 6.0f;
constexpr float kButtonTextSize = 12.0f;
// Kept free between the end of the name or details and the leftmost button; it is taken off both
// when choosing compact buttons and when setting the name's limit.
constexpr float kNameGap = 8.0f;
// Below this the name would say too little: the buttons then show only their symbols.
constexpr float kShortestName = 100.0f;

// Lays out items left to right along a row, each centred on the row's middle.
class RowCursor {
 public:
  RowCursor(ImDrawList* painter, float x, float middle) : painter_(painter), x_(x), middle_(middle) {}

  void space(float points) { x_ += points; }
  float x() const { return x_; }

  // Cut with "…" where it would pass `limit`; false when it had to be cut.
  bool text(std::string_view utf8, FontFace face, float size, ImU32 colour,
            float limit = std::numeric_limits<float>::max()) {
    ImFont* f = font(face, size);
    const std::string whole = display_text(utf8);
    // The room left is `limit` minus the current x, so with the default limit nothing is ever cut.
    const std::string shown = cut_to_width(f, size, utf8, limit - x_);
    // Measured without wrapping so that its height can centre the text on the row's middle.
    const ImVec2 extent = f->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, shown.c_str());
    painter_->AddText(f, size, ImVec2(x_, middle_ - extent.y / 2), colour, shown.c_str());
    // Advances by the width actually drawn, so the next item follows a cut text directly.
    x_ += extent.x;
    // Compared with the display form of the whole string, not the raw input, so only a real cut
    // reports false.
    return shown == whole;
  }

 private:
  ImDrawList* painter_;
  float x_;
  float middle_;
};

// A video takes precedence; otherwise `current` is dereferenced, so callers pass a non-null image
// when there is no video. Example: a 1920×1080 image at scale 0.5 gives "(1920×1080, <size>,
// 50%)".
std::string details_text(const LoadedImage* current, const std::optional<VideoInfo>& video, const Viewer& viewer,
                         float scale) {
  if (video) {
    return fmt::format("({}\u00d7{}, {}, {}, Video)", video->width, video->height, size_text(video->file_size),
                       format_duration(video->duration));
  }
  return fmt::format("({}\u00d7{}, {}, {})", current->width, current->height, size_text(current->file_size),
                     zoom_text(scale, viewer.fit, viewer.fit_to_window));
}

// One toolbar button: its labels (the short one is its symbol, for a narrow bar), how it stands
// out, its tooltip and what a click asks for.
struct ToolbarButton {
  // Pushed onto the widget ID stack, so the starred and sort buttons stay the same widget when
  // their labels change.
  const char* id;  // keeps the widget the same while its label changes
  std::string label;
  std::string compact;
  ButtonLook look;
  std::string tooltip;
  AppAction primary;
  // When set, a secondary click runs this action; its presence is also passed to view_button.
  std::optional<AppAction> secondary = std::nullopt;
  // When true, a click also sets the request's arg_a to 1 if Shift was held at the click,
  // otherwise 0.
  bool shift_as_argument = false;
};

// The buttons shown, from the right end leftwards.
std::vector<ToolbarButton> toolbar_buttons(const Viewer& viewer, std::size_t count) {
  const bool starred = viewer.filter_shown;
  const ButtonLook fit_window_on{kAccent, kFitWindowOnFill, true};
  const ButtonLook danger{kDangerText, kDangerFill, false};

  std::vector<ToolbarButton> buttons;
  // The first button pushed is drawn rightmost, because show_toolbar walks leftwards from the
  // right end.
  buttons.push_back({"fullscreen", "\u26f6 Fullscreen", "\u26f6", {}, "", AppAction::ToggleFullscreen});
  buttons.push_back({"grid", "\u25a6 Grid", "\u25a6", {}, "", AppAction::ToggleGrid});
  buttons.push_back({"starred", starred ? "\u2605 Starred" : "\u2606 Starred", starred ? "\u2605" : "\u2606",
                     starred ? kStarredFilterOn : ButtonLook{}, "Show only starred photos (Ctrl+*)",
                     AppAction::ToggleStarredFilter});
  buttons.push_back({"sort",
                     std::string(sort_label(viewer.sort_by_shown, viewer.descending_shown)),
                     viewer.descending_shown ? "\u21c5\u2193" : "\u21c5\u2191",
                     {},
                     sort_tooltip(viewer.sort_by_shown, viewer.descending_shown),
                     AppAction::CycleSort,
                     AppAction::ReverseSort});
  buttons.push_back({"rotate", "\u21ba Rotate", "\u21ba", {}, "", AppAction::RotateClockwise});
  buttons.push_back({"flip", "\u21c4 Flip", "\u21c4", {}, "", AppAction::FlipVideo});
  // Save shows only for a rotation that is not a whole turn: 90 and 450 show it, 0 and 360 do not.
  if (viewer.rotation % 360 != 0) {
    buttons.push_back(
        {"save", "\U0001f4be Save (S)", "\U0001f4be", {kAccent, {}, false}, "", AppAction::SaveOrientation});
  }
  buttons.push_back({"fit-window", "\u2922 Fit Window", "\u2922", viewer.fit_to_window ? fit_window_on : ButtonLook{},
                     "Fit to Window (Ctrl+F)\nScales down large images and upscales small images to fit window",
                     AppAction::ToggleFitToWindow});
  buttons.push_back({"fit", "\u2299 Fit", "\u2299", {}, "", AppAction::FitToScreen});
  buttons.push_back({"actual-size", "1:1", "1:1", {}, "", AppAction::ActualSize});
  buttons.push_back({"open", "\U0001f4c1 Open", "\U0001f4c1", {}, "", AppAction::OpenFile});
  // Delete is offered only when the list has at least one entry.
  if (count != 0) {
    buttons.push_back({"delete", "\U0001f5d1 Delete", "\U0001f5d1", danger,
                       "Move to Trash (Del)\nPermanently Delete (Shift+Del)", AppAction::Delete, std::nullopt, true});
  }
  buttons.push_back({"associate", "\u2699 Associate", "\u2699", {}, "", AppAction::RegisterFileTypes});
  return buttons;
}

const std::string& label_of(const ToolbarButton& b, bool compact) { return compact ? b.compact : b.label; }
// The same face is used to measure and to draw, so a strong button's width matches its label.
FontFace face_of(const ToolbarButton& b) { return b.look.strong ? FontFace::Strong : FontFace::Proportional; }

ImVec2 button_size(const ToolbarButton& b, bool compact) {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // Label width plus frame padding on each side; the height comes from the text size, not from the
  // font's line height.
  return {text_width(label_of(b, compact), face_of(b), kButtonTextSize) + 2 * padding.x,
          kButtonTextSize + 2 * padding.y};
}

float toolbar_width(const std::vector<ToolbarButton>& buttons, bool compact) {
  float width = 0;
  for (const ToolbarButton& b : buttons) width += button_size(b, compact).x + kButtonSpacing;
  // The loop adds one spacing too many, which is taken back; for three 50-point buttons this gives
  // 3 × 56 − 6 = 162.
  return std::max(width - kButtonSpacing, 0.0f);
}

// Draws the buttons from `right` leftwards, centred on `middle`, and puts a click into `request`;
// a later click of the same frame wins.
void show_toolbar(const std::vector<ToolbarButton>& buttons, bool compact, float right, float middle,
                  const PointerInput& pointer, ActionRequest& request) {
  for (const ToolbarButton& b : buttons) {
    const ImVec2 size = button_size(b, compact);
    // Each button's right edge sits at `right`, and the spacing is taken off only after the button
    // is placed.
    right -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(right, middle - size.y / 2));
    right -= kButtonSpacing;
    ScopedFont scoped(face_of(b), kButtonTextSize);
    ImGui::PushID(b.id);
    const auto clicked = view_button(label_of(b, compact), size, b.look, b.secondary.has_value());
    ImGui::PopID();
    // A symbol alone says less: its full label leads the tooltip.
    const std::string tip = !compact ? b.tooltip : b.tooltip.empty() ? b.label : b.label + "\n" + b.tooltip;
    if (!tip.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", display_text(tip).c_str());
    if (!clicked) continue;
    // A secondary click dereferences `secondary`, so it relies on view_button reporting Secondary
    // only for buttons that were told they have one.
    request.action = *clicked == PointerButton::Secondary ? *b.secondary : b.primary;
    if (b.shift_as_argument) request.arg_a = pointer.held_at_change[int(*clicked)].shift ? 1 : 0;
  }
}

}  // namespace

std::string size_text(uint64_t bytes) {
  // Binary thresholds: 1023 gives "1023 B", 1536 gives "1.5 KB", and 3145728 gives "3.0 MB".
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string zoom_text(float scale, bool fit, bool fit_to_window) {
  const float hundredths = std::round(100.0f * scale);
  // Saturating, with not-a-number as 0.
  int32_t percent = 0;
  // The float literal rounds to 2^31, so this catches every value that would overflow the cast.
  if (hundredths >= 2147483647.0f) {
    percent = std::numeric_limits<int32_t>::max();
  } else if (hundredths <= -2147483648.0f) {
    percent = std::numeric_limits<int32_t>::min();
  } else if (!std::isnan(hundredths)) {
    percent = static_cast<int32_t>(hundredths);
  }
  // The fit modes always name themselves; only a manual zoom within 0.005 of 1 shows a bare
  // "100%".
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
  // Rows are indexed by whether the sort is by creation date, and columns by descending; any other
  // SortBy value uses the Name row.
  return kTexts[sort_by == SortBy::CreationDate ? 1 : 0][descending ? 1 : 0];
}

}  // namespace

// The view points into a static table, so it stays valid after the call.
std::string_view sort_label(SortBy sort_by, bool descending) { return sort_text(sort_by, descending).label; }

std::string sort_tooltip(SortBy sort_by, bool descending) {
  return fmt::format("{}\nClick: Cycle sort (O)\nRight-click: Reverse order (Shift+O)",
                     sort_text(sort_by, descending).first_tooltip_line);
}

// Draws into the current window's draw list and returns an empty request when nothing was clicked
// this frame.
ActionRequest info_bar(const Rect& view, const Viewer& viewer, const InfoBarInput& input, const PointerInput& pointer) {
  const std::string_view name = input.name;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float bottom = view.min.y + kBarHeight;
  painter->AddRectFilled(view.min, ImVec2(view.max.x, bottom), kInfoBarFill);
  painter->AddLine(ImVec2(view.min.x, bottom), ImVec2(view.max.x, bottom), kEdgeLine, 1.0f);

  const float middle = view.min.y + kBarHeight / 2;
  RowCursor row(painter, view.min.x + kRowInset, middle);
  row.text("kavlo", FontFace::Strong, 14, kAccent);
  row.space(8);
  row.text("|", FontFace::Proportional, kDefaultFontSize, kInfoBarSeparator);
  row.space(8);
  // The index is zero-based, so the first of twelve reads "1/12".
  row.text(fmt::format("{}/{}", input.index + 1, input.count), FontFace::Proportional, 13, kInfoBarPosition);
  row.space(10);

  // Every button stays on the bar: the name and its details give way first, and once the name
  // would be cut shorter than a few letters the buttons show only their symbols.
  const std::vector<ToolbarButton> buttons = toolbar_buttons(viewer, input.count);
  const float right = view.max.x - kRowInset;
  const float room = right - row.x() - kNameGap;
  // A name shorter than 100 points counts at its own width, so a short name that fits whole does
  // not force compact buttons.
  const float shortest = std::min(kShortestName, text_width(name, FontFace::Strong, 13));
  // Example: with right at 1000, the row at 200, a 700-point full toolbar and a 150-point name,
  // room is 792, and 792 − 700 = 92 is below 100, so the buttons go compact.
  const bool compact = room - toolbar_width(buttons, false) < shortest;
  const float limit = right - toolbar_width(buttons, compact) - kNameGap;

  // Details follow only a name shown whole; a cut name ends the row.
  if (row.text(name, FontFace::Strong, 13, kInfoBarName, limit)) {
    row.space(8);
    // When there is no image or video and nothing is loading, the row ends after the name.
    if (input.video || input.current) {
      row.text(details_text(input.current, input.video, viewer, input.scale), FontFace::Proportional, 12,
               kInfoBarDetails, limit);
    } else if (input.loading) {
      row.text("(Loading...)", FontFace::Italic, 12, kAccent, limit);
    }
  }

  ActionRequest request;
  // Drawn after the text, from the right end leftwards.
  show_toolbar(buttons, compact, right, middle, pointer, request);
  return request;
}

}  // namespace kavlo
