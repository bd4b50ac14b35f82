#pragma once
// The single-image view: its state record, the status message, zoom stepping and the frame.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app_action.h"
#include "folder_config.h"
#include "image_decode.h"
#include "platform/shell.h"
#include "platform/shell/fonts.h"
#include "theme.h"

namespace kavlo {

using Clock = std::chrono::steady_clock;

class VideoPlayer;

// The one transient message over the view.
struct Toast {
  std::string text;
  Clock::time_point shown_at;
  float seconds = 0.0f;
};

struct Viewer {
  std::optional<Toast> toast;
  Clock::time_point pointer_moved_at = Clock::now();
  std::optional<Clock::time_point> hold_since;
  ImVec2 pan{0.0f, 0.0f};
  float zoom = 1.0f;
  int32_t rotation = 0;
  // Drawn on top of `rotation`: a turn the file already has and the picture shown does not, from
  // a save until the file's new decode is on screen (the App sets it each frame).
  int32_t picture_turn = 0;
  float hold_scroll = 0.0f;
  bool fit = true;
  bool fit_to_window = false;
  SortBy sort_by_shown = SortBy::Filename;
  bool descending_shown = false;
  bool current_starred = false;
  bool filter_shown = false;
  bool hold_active = false;
  bool hold_zoom_in = true;

  void show_status(std::string_view text, float seconds);
  void show_status_string(std::string text, float seconds);

  // One zoom step about `anchor` (the view centre without one). The picture size is the
  // displayed one, already swapped for quarter turns; `amount` is wheel travel in points.
  void zoom_step(bool zoom_in, const Rect& view, float pic_w, float pic_h, std::optional<ImVec2> anchor, float amount);

  // Zoom 1.0, no pan, fit mode.
  void reset_view();
  // Leaves the 100 % hold.
  void reset_hold();
};

// Whether the rotation turns the picture a quarter (its displayed sides swap).
bool quarter_turn(int32_t rotation);

// The scale the view draws a picture at; its size is the displayed one, already swapped for
// quarter turns.
float shown_scale(const Viewer& viewer, const Rect& view, float pic_w, float pic_h);

// Where the view draws a picture before any pan: centred, at shown_scale.
Rect centred_rect(const Viewer& viewer, const Rect& view, float pic_w, float pic_h);

// Seconds from `from` to `to`; 0 when the clock went backwards.
float seconds_since(Clock::time_point from, Clock::time_point to);

// A texture drawn over rows of the picture; a whole texture is one piece from top to bottom.
struct TexturePiece {
  ImTextureID id{};
  BandPlace place;
};

// What the single-image view shows in one frame besides its own state.
struct ViewerInput {
  std::string_view name;  // the current file's
  const LoadedImage* current = nullptr;
  std::span<const TexturePiece> pieces;  // of the current picture, as drawn
  std::size_t index = 0;                 // the position in the navigated list
  std::size_t count = 0;
  ViewMode view_mode = ViewMode::Normal;
  bool loading = false;
  VideoPlayer* video = nullptr;  // the open video, whose control bar acts on it
};

// Draws the single-image view in `view` and turns the pointer into zoom, pan and requests: the
// background, the picture, the video's control bar, the side arrows, the star button, the
// information bar and the toast, in that order.
ActionRequest show_viewer(Frame& frame, const Rect& view, Viewer& viewer, const ViewerInput& input);

// How many files a wheel movement of `amount` points jumps with the secondary button held.
uint64_t wheel_jump_count(float amount);

// The five-pointed star of the star button and the thumbnail badges. A stroke of width <= 0 or a
// fully transparent colour is no stroke.
void paint_star(ImDrawList* painter, float cx, float cy, float radius, bool filled, ImU32 fill, float stroke_width,
                ImU32 stroke);

// `text` in the proportional face, centred both ways on `centre`.
void draw_centred_text(ImDrawList* painter, ImVec2 centre, float size, ImU32 colour, const std::string& text);

// ---- Information bar, toolbar and start screen ----

// The open video as the information bar describes it.
struct VideoInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  double duration = 0;  // seconds
  uint64_t file_size = 0;
};

// "1023 B", "1.0 KB", "1.5 MB".
std::string size_text(uint64_t bytes);
// The zoom as the information bar shows it: "50% Fit", "120% Fit Window", "100%", "250%".
std::string zoom_text(float scale, bool fit, bool fit_to_window);
// The sort button's label and tooltip for a sort state.
std::string_view sort_label(SortBy sort_by, bool descending);
std::string sort_tooltip(SortBy sort_by, bool descending);

// What the information bar describes. `current` and `video` are absent when there is nothing to
// describe.
struct InfoBarInput {
  std::string_view name;
  const LoadedImage* current = nullptr;
  std::size_t index = 0;  // the position in the navigated list
  std::size_t count = 0;
  float scale = 1.0f;  // the picture's, as drawn
  bool loading = false;
  std::optional<VideoInfo> video;
};

// The strip across the top of the view: name, position, details and the toolbar, whose buttons
// give the request.
ActionRequest info_bar(const Rect& view, const Viewer& viewer, const InfoBarInput& input, const PointerInput& pointer);

// How a button stands out; an unset colour keeps the scheme's own.
struct ButtonLook {
  std::optional<ImU32> text;
  std::optional<ImU32> fill;
  bool strong = false;
  std::optional<ImU32> hovered_fill = std::nullopt;  // else the scheme's hovered fill
};

// A starred-filter button that is on, on the toolbar and in the grid's header.
inline const ButtonLook kStarredFilterOn{kStarYellow, kStarredFilterFill, true};

// A button of the views at the cursor, in the current font, with the scheme's hovered look (the
// toolkit has no slot for the outline); which pointer button clicked it (keyboard activation
// counts as primary). `secondary` lets the secondary button click it too.
std::optional<PointerButton> view_button(std::string_view label, ImVec2 size, const ButtonLook& look = {},
                                         bool secondary = false);

// `text` as drawn (display_text), cut with "…" to fit `width`: the longest start of it in logical
// order that fits; empty when not even "…" fits.
std::string cut_to_width(ImFont* font, float size, std::string_view text, float width);
float text_width(std::string_view utf8, FontFace face, float size);

// The size of the start card in a view.
ImVec2 start_card_size(const Rect& view);
// The card shown while the navigated list is empty and the starred filter is off.
ActionRequest show_start_screen(const Rect& view);

}  // namespace kavlo
