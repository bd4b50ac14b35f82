// One frame of the single-image view: picture, wheel zoom, drag pan, side arrows, star, toast.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/core.h>
#include <imgui_internal.h>

#include "platform/shell/fonts.h"
#include "theme.h"
#include "video_player.h"
#include "viewer.h"

namespace kavlo {

namespace {

// The overlays show for this long after the pointer last moved, fading out linearly over the same
// time.
constexpr float kRecentSeconds = 2.5f;
// The side arrows' centres lie this far in from the view's left and right edges.
constexpr float kArrowInset = 54.0f;
constexpr float kArrowBox = 52.0f;
constexpr float kStarBox = 48.0f;
// Outside the normal mode, the information bar shows only while the pointer is within this
// distance of the view's top.
constexpr float kInfoBarBand = 18.0f;

// The alpha byte n * a, clamped.
int faded(float n, float a) { return static_cast<int>(std::clamp(n * a, 0.0f, 255.0f)); }

Rect box_around(ImVec2 centre, float side) {
  return {ImVec2(centre.x - side / 2, centre.y - side / 2), ImVec2(centre.x + side / 2, centre.y + side / 2)};
}

bool inside(const std::optional<ImVec2>& pointer, const Rect& box) { return pointer && box.contains(*pointer); }

// A widget over `box` that senses clicks; true when clicked with the primary button.
bool click_area(const char* id, const Rect& box) {
  ImGui::SetCursorScreenPos(box.min);
  return ImGui::InvisibleButton(id, box.size());
}

struct Picture {
  std::span<const TexturePiece> pieces;
  float width, height;
  int32_t rotation;
  bool flipped = false;
  bool opaque = false;  // a video frame: nothing under it shows through
};

constexpr float kVideoStatusSeconds = 0.7f;
// The layout size for a video frame whose native size is not known yet.
constexpr float kUnknownVideoWidth = 1280.0f;
constexpr float kUnknownVideoHeight = 720.0f;

std::optional<VideoInfo> video_info(const VideoPlayer* video) {
  if (!video) return std::nullopt;
  return VideoInfo{video->native_size.width, video->native_size.height, video->duration, video->file_size};
}

// Corners top-left, top-right, bottom-right, bottom-left in texture coordinates for a quarter turn.
std::array<ImVec2, 4> corner_uvs(int32_t rotation) {
  // C++ % keeps the sign, so negatives are moved into [0, 360): -90 becomes 270. Angles that are
  // not quarter turns fall to the unturned default.
  const int32_t r = rotation % 360;
  switch (r < 0 ? r + 360 : r) {
    case 90:
      return {ImVec2(0, 1), ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1)};
    case 180:
      return {ImVec2(1, 1), ImVec2(0, 1), ImVec2(0, 0), ImVec2(1, 0)};
    case 270:
      return {ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1), ImVec2(0, 0)};
    default:
      return {ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1)};
  }
}

// Each piece over its rows of the picture drawn into `box`, turned and flipped as the picture
// coordinates `uv` of the box's corners (top-left, top-right, bottom-right, bottom-left) say.
void draw_pieces(ImDrawList* dl, const Rect& box, const std::array<ImVec2, 4>& uv,
                 std::span<const TexturePiece> pieces) {
  // The corners step by whole axes in picture coordinates, so the map to the box is one dot product per side.
  const ImVec2 across(uv[1].x - uv[0].x, uv[1].y - uv[0].y), down(uv[3].x - uv[0].x, uv[3].y - uv[0].y);
  // Maps a picture point (x, y in 0..1) into the box. At 90°, uv[0] is (0,1), across (0,-1) and
  // down (1,0), so the picture's top-left (0,0) lands at the box's top-right: a clockwise quarter
  // turn.
  const auto at = [&](float x, float y) {
    const float dx = x - uv[0].x, dy = y - uv[0].y;
    return ImVec2(box.min.x + (dx * across.x + dy * across.y) * box.width(),
                  box.min.y + (dx * down.x + dy * down.y) * box.height());
  };
  // Each piece covers rows top to bottom of the picture, as fractions, and takes rows v_top to
  // v_bottom of its own texture.
  for (const TexturePiece& piece : pieces) {
    const BandPlace& p = piece.place;
    dl->AddImageQuad(piece.id, at(0, p.top), at(1, p.top), at(1, p.bottom), at(0, p.bottom), ImVec2(0, p.v_top),
                     ImVec2(1, p.v_top), ImVec2(1, p.v_bottom), ImVec2(0, p.v_bottom), kWhite);
  }
}

void draw_arrow(ImDrawList* dl, ImVec2 c, bool left, bool hovered, float a) {
  // Every alpha is scaled by a, so the arrows fade with the overlays.
  dl->AddCircleFilled(
      c, 26, hovered ? with_alpha(kRoundButtonHovered, faded(230, a)) : with_alpha(kRoundButtonFill, faded(160, a)),
      48);
  if (hovered) {
    dl->AddCircle(c, 26, accent_with_alpha(faded(255, a)), 48, kHoveredOutlineWidth);
  } else {
    dl->AddCircle(c, 26, with_alpha(kWhite, faded(40, a)), 48, kOutlineWidth);
  }
  const ImU32 chevron = with_alpha(kWhite, faded(240, a));
  // s mirrors the chevron: for the left arrow the two strokes meet at the point left of the
  // centre.
  const float s = left ? 1.0f : -1.0f;
  dl->AddLine(ImVec2(c.x + 4 * s, c.y - 8), ImVec2(c.x - 4 * s, c.y), chevron, 2.5f);
  dl->AddLine(ImVec2(c.x - 4 * s, c.y), ImVec2(c.x + 4 * s, c.y + 8), chevron, 2.5f);
}

void draw_toast(ImDrawList* dl, const Rect& view, const Toast& toast, float elapsed) {
  // Fades linearly from 255 to 0 over the toast's time: 0.5 s into 2 s gives 191. show_toast calls
  // this only while elapsed < seconds.
  const int a8 = static_cast<int>(std::clamp((1.0f - elapsed / toast.seconds) * 255.0f, 0.0f, 255.0f));
  constexpr float size = kMessageTextSize;
  ImFont* f = font(FontFace::Proportional, size);
  // Text wraps at the view width less 80, kept between 100 and 650.
  const float wrap = std::clamp(view.width() - 80.0f, 100.0f, 650.0f);
  const std::string shown = display_text(toast.text, f, size, wrap);
  const ImVec2 text = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  // Padding of 22 on each side and 12 above and below, with a box of at least 90 by 42.
  const ImVec2 box_size(std::max(text.x + 44.0f, 90.0f), std::max(text.y + 24.0f, 42.0f));
  const ImVec2 c = view.center();
  const ImVec2 min(c.x - box_size.x / 2, c.y - box_size.y / 2), max(c.x + box_size.x / 2, c.y + box_size.y / 2);
  const float radius = std::min(box_size.y / 2, 18.0f);
  // The shadow is the same box grown by 2 on every side, drawn first so the box covers its middle.
  dl->AddRectFilled(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), with_alpha(kShadow, int(0.35f * a8)),
                    radius);
  dl->AddRectFilled(min, max, with_alpha(kToastFill, int(0.94f * a8)), radius);
  dl->AddRect(min, max, accent_with_alpha(a8), radius, 0, 1.2f);
  dl->AddText(f, size, ImVec2(c.x - text.x / 2, c.y - text.y / 2), with_alpha(kWhite, a8), shown.c_str());
}

}  // namespace

bool quarter_turn(int32_t rotation) {
  const int32_t r = rotation % 360;
  // Since % keeps the sign, negative quarter turns are listed too: 450 gives 90 and -630 gives
  // -270, both true.
  return r == 90 || r == 270 || r == -90 || r == -270;
}

void draw_centred_text(ImDrawList* dl, ImVec2 centre, float size, ImU32 colour, const std::string& text) {
  const std::string shown = display_text(text);
  ImFont* f = font(FontFace::Proportional, size);
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  dl->AddText(f, size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), colour, shown.c_str());
}

uint64_t wheel_jump_count(float amount) {
  // Larger wheel travel jumps further: 30 gives 1, 100 gives 3, 300 gives 8.
  return amount < 40 ? 1 : amount < 80 ? 2 : amount < 140 ? 3 : amount < 220 ? 5 : 8;
}

void paint_star(ImDrawList* dl, float cx, float cy, float radius, bool filled, ImU32 fill, float stroke_width,
                ImU32 stroke) {
  ImVec2 points[10];
  // Ten points 36° apart, starting straight up, alternating between the outer radius and 0.382 of
  // it.
  for (int i = 0; i < 10; ++i) {
    const float angle = static_cast<float>(i) * std::numbers::pi_v<float> / 5.0f - std::numbers::pi_v<float> / 2.0f;
    const float d = i % 2 == 0 ? radius : 0.382f * radius;
    points[i] = ImVec2(cx + std::cos(angle) * d, cy + std::sin(angle) * d);
  }
  // A fan from the centre: 11 vertices and 10 triangles (30 indices); a fan works because every
  // point of a star can be seen from its centre.
  if (filled) {
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    dl->PrimReserve(30, 11);
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    dl->PrimWriteVtx(ImVec2(cx, cy), uv, fill);
    for (const ImVec2& p : points) dl->PrimWriteVtx(p, uv, fill);
    for (int k = 0; k < 10; ++k) {
      dl->PrimWriteIdx(base);
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + k));
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + (k + 1) % 10));
    }
  }
  // Only the zero colour is taken as no colour here, not every value with zero alpha.
  if (stroke_width > 0.0f && stroke != 0) dl->AddPolyline(points, 10, stroke, ImDrawFlags_Closed, stroke_width);
}

namespace {

// A round button over the view: the side arrows and the star.
struct RoundButton {
  ImVec2 centre;
  Rect box;
  bool hovered;
};

// Hovered only when a pointer position exists and lies in the button's square.
RoundButton round_button(ImVec2 centre, float side, const std::optional<ImVec2>& pointer) {
  const Rect box = box_around(centre, side);
  return {centre, box, inside(pointer, box)};
}

// One frame of the view as its steps see it: what it shows, where the overlays lie, and the
// request so far.
struct ViewerStep {
  Frame& frame;
  const Rect& view;
  Viewer& viewer;
  const ViewerInput& in;
  ImDrawList* dl;
  // Absent when the frame has no pointer position, and then nothing counts as hovered.
  std::optional<ImVec2> pos;
  // One time for the whole frame, shared by the idle fade and the toast.
  Clock::time_point now;
  bool recent;  // the pointer moved lately: the overlays show
  float fade;   // and fade out as that grows older
  RoundButton left, right, star;
  ActionRequest request;

  // While the pointer rests on a button, the overlays stay at full alpha instead of fading.
  bool over_a_button() const { return left.hovered || right.hovered || star.hovered; }
  // A request that only counts when nothing before it in the frame asked for one.
  void offer(const ActionRequest& r) {
    // Only offer respects an earlier request: the wheel, the double click and the video bar's
    // full-screen toggle assign s.request directly and override.
    if (request.action == AppAction::None) request = r;
  }
};

ViewerStep start_step(Frame& frame, const Rect& view, Viewer& viewer, const ViewerInput& in) {
  const PointerInput& pointer = frame.input().pointer;
  const auto now = Clock::now();
  // Movement above about 0.7 points (squared delta 0.5) restarts the idle time; smaller jitter
  // does not.
  if (pointer.delta.x * pointer.delta.x + pointer.delta.y * pointer.delta.y > 0.5f) viewer.pointer_moved_at = now;
  const float idle = seconds_since(viewer.pointer_moved_at, now);
  const std::optional<ImVec2> pos = pointer.pos;
  const float cy = view.center().y;
  return ViewerStep{frame,
                    view,
                    viewer,
                    in,
                    ImGui::GetWindowDrawList(),
                    pos,
                    now,
                    idle < kRecentSeconds,
                    std::clamp(1.0f - idle / kRecentSeconds, 0.0f, 1.0f),
                    round_button(ImVec2(view.min.x + kArrowInset, cy), kArrowBox, pos),
                    round_button(ImVec2(view.max.x - kArrowInset, cy), kArrowBox, pos),
                    round_button(ImVec2(view.max.x - 52, view.min.y + 82), kStarBox, pos),
                    {}};
}

// How the pointer holds the view itself, under the overlays.
struct ViewSense {
  bool hovered;
  bool dragged;
};

// The area that takes the wheel, drags and double clicks, and the background.
ViewSense show_background(const ViewerStep& s) {
  // Read before the invisible button is submitted, so it reflects the drag already in progress.
  const bool dragging = ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  ImGui::SetCursorScreenPos(s.view.min);
  // The size is kept at least 1, since a zero-sized invisible button is not allowed.
  ImGui::InvisibleButton("##viewer", ImVec2(std::max(s.view.width(), 1.0f), std::max(s.view.height(), 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // Lets the arrows, star and bar submitted later take the hover over this area.
  ImGui::SetItemAllowOverlap();
  // The view counts as hovered even while another item is held, so the wheel still works then.
  const ViewSense sense{ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem),
                        ImGui::IsItemActive() && dragging};
  // Painted before everything else in the frame, so the picture and overlays lie over it.
  draw_unblended(s.dl, [&] { s.dl->AddRectFilled(s.view.min, s.view.max, kViewerBackground); });
  return sense;
}

bool bar_shown(const ViewerStep& s) {
  return s.in.view_mode == ViewMode::Normal || (s.pos && s.pos->y <= s.view.min.y + kInfoBarBand);
}

// An empty list: the start screen, or with the starred filter on the word that none is starred.
ActionRequest show_empty_list(const ViewerStep& s) {
  // With the filter off, the start card takes the view; with it on, the message and possibly the
  // bar.
  if (!s.viewer.filter_shown) return show_start_screen(s.view);
  draw_centred_text(s.dl, s.view.center(), kMessageTextSize, kMessageText,
                    "No starred images in this folder (press Ctrl+* to show all)");
  if (!bar_shown(s)) return {};
  return info_bar(s.view, s.viewer, {"No starred images", nullptr, 0, 0, 1.0f, false, std::nullopt},
                  s.frame.input().pointer);
}

// What is drawn for the current entry: the video's frame or the picture's pieces; or, while
// there is none yet, the word that it is coming.
std::optional<Picture> current_picture(const ViewerStep& s, TexturePiece& video_piece) {
  // An open video wins over the image pieces; video_piece is the caller's storage, so the
  // one-element span stays valid after return.
  if (const VideoPlayer* video = s.in.video) {
    if (!video->shows_frame()) {
      draw_centred_text(s.dl, s.view.center(), kMessageTextSize, kAccent,
                        fmt::format("Opening video {}...", s.in.name));
      return std::nullopt;
    }
    const bool sized = video->native_size.width != 0 && video->native_size.height != 0;
    video_piece.id = video->texture.id();
    return Picture{std::span(&video_piece, 1),
                   sized ? float(video->native_size.width) : kUnknownVideoWidth,
                   sized ? float(video->native_size.height) : kUnknownVideoHeight,
                   video->rotation,
                   video->flipped,
                   true};
  }
  // An image is drawn only with both its record and its pieces; its turn adds picture_turn on top
  // of the view's rotation.
  if (s.in.current && !s.in.pieces.empty()) {
    return Picture{s.in.pieces, float(s.in.current->width), float(s.in.current->height),
                   s.viewer.rotation + s.viewer.picture_turn};
  }
  // With nothing to draw and nothing loading, the view stays empty.
  if (s.in.loading) {
    draw_centred_text(s.dl, s.view.center(), kMessageTextSize, kMessageText, fmt::format("Loading {}...", s.in.name));
  }
  return std::nullopt;
}

// The wheel (zoom, or a jump with the secondary button held) and a double click over the view.
void take_wheel_and_double_click(ViewerStep& s, const ViewSense& sense, ImVec2 shown_size) {
  const FrameInput& input = s.frame.input();
  const PointerInput& pointer = input.pointer;
  const float dy = input.scroll_delta.y;
  // Only wheel movement over the view counts, and tiny amounts under 0.1 are ignored.
  if (sense.hovered && std::abs(dy) > 0.1f) {
    if (pointer.is_down(PointerButton::Secondary)) {
      // Wheel down (dy < 0) goes forward: dy -100 gives Next by 3 and the status "⏩ +3".
      const uint64_t n = wheel_jump_count(std::abs(dy));
      if (dy < 0) {
        s.request = {AppAction::Next, 0, 0, n};
        s.viewer.show_status_string(fmt::format("\u23e9 +{}", n), 0.6f);
      } else {
        s.request = {AppAction::Previous, 0, 0, n};
        s.viewer.show_status_string(fmt::format("\u23ea -{}", n), 0.6f);
      }
    } else if (!s.viewer.fit_to_window) {
      s.viewer.zoom_step(dy > 0, s.view, shown_size.x, shown_size.y, s.pos, std::abs(dy));
    }
  }
  // A double click on the star is left to the star button and does not toggle full screen.
  if (sense.hovered && pointer.is_double_clicked(PointerButton::Primary) && !s.star.hovered) {
    s.request = {AppAction::ToggleFullscreen, 0, 0, 1};
  }
}

// The picture, zoomed and panned by the pointer; the scale it is drawn at.
float show_picture(ViewerStep& s, const ViewSense& sense, const Picture& picture) {
  Viewer& viewer = s.viewer;
  const bool swapped = quarter_turn(picture.rotation);
  // The displayed sides, swapped for quarter turns, which zoom and scale work with.
  const float w = swapped ? picture.height : picture.width;
  const float h = swapped ? picture.width : picture.height;
  // The wheel is taken before the scale is computed, so a zoom step shows in this same frame.
  take_wheel_and_double_click(s, sense, ImVec2(w, h));
  const float scale = shown_scale(viewer, s.view, w, h);

  const PointerInput& pointer = s.frame.input().pointer;
  // Panning needs a drag that began on the view, the primary button held, and free zoom.
  if (sense.dragged && pointer.is_down(PointerButton::Primary) && !viewer.fit_to_window && !viewer.fit) {
    viewer.pan.x += pointer.delta.x;
    viewer.pan.y += pointer.delta.y;
  }
  Rect placed = centred_rect(viewer, s.view, w, h);
  // In either fit mode any stored pan is kept but not applied.
  if (!viewer.fit && !viewer.fit_to_window) {
    placed.min = ImVec2(placed.min.x + viewer.pan.x, placed.min.y + viewer.pan.y);
    placed.max = ImVec2(placed.max.x + viewer.pan.x, placed.max.y + viewer.pan.y);
  }
  auto uv = corner_uvs(picture.rotation);
  // Flipping mirrors the texture's x after the turn has chosen the corners.
  if (picture.flipped)
    for (ImVec2& corner : uv) corner.x = 1.0f - corner.x;
  if (picture.opaque) {
    // A video frame is drawn without blending, since nothing under it shows through.
    draw_unblended(s.dl, [&] { draw_pieces(s.dl, placed, uv, picture.pieces); });
  } else {
    draw_pieces(s.dl, placed, uv, picture.pieces);
  }
  return scale;
}

// The video's control bar; its full-screen toggle wins over what the picture asked.
void show_video_bar(ViewerStep& s, VideoPlayer& video) {
  const VideoControlsResult controls =
      show_video_controls(s.frame, video, s.view, s.in.view_mode == ViewMode::Maximized, s.recent, s.pos);
  // The bar's full-screen toggle replaces any request made earlier in the frame.
  if (std::holds_alternative<ToggleFullscreenRequest>(controls)) s.request = {AppAction::ToggleFullscreen, 0, 0, 1};
  if (const std::string* status = std::get_if<std::string>(&controls))
    s.viewer.show_status_string(*status, kVideoStatusSeconds);
}

// The previous and next arrows at the sides, while the pointer moved lately or is over one.
void show_arrows(ViewerStep& s) {
  if (!s.recent && !s.over_a_button()) return;
  // Full alpha while over a button, otherwise the idle fade.
  const float a = s.over_a_button() ? 1.0f : s.fade;
  ActionRequest arrow;
  if (click_area("##previous", s.left.box)) arrow = {AppAction::Previous, 0, 0, 1};
  // Both areas are tested; if both report a click the later one, next, is taken.
  if (click_area("##next", s.right.box)) arrow = {AppAction::Next, 0, 0, 1};
  s.offer(arrow);
  draw_arrow(s.dl, s.left.centre, true, s.left.hovered, a);
  draw_arrow(s.dl, s.right.centre, false, s.right.hovered, a);
}

void paint_star_button(ImDrawList* dl, const RoundButton& b, bool starred, float a) {
  const ImVec2 c = b.centre;
  // Hovered: a brighter fill and accent ring; otherwise a yellow ring when starred and a faint
  // white one when not.
  if (b.hovered) {
    dl->AddCircleFilled(c, 24, with_alpha(kRoundButtonHovered, faded(220, a)), 48);
    dl->AddCircle(c, 24, accent_with_alpha(faded(255, a)), 48, kHoveredOutlineWidth);
  } else {
    dl->AddCircleFilled(c, 24, with_alpha(kRoundButtonFill, faded(145, a)), 48);
    if (starred) {
      dl->AddCircle(c, 24, with_alpha(kStarYellow, faded(140, a)), 48, 1.2f);
    } else {
      dl->AddCircle(c, 24, with_alpha(kWhite, faded(40, a)), 48, kOutlineWidth);
    }
  }
  // Starred draws a filled star with a rim; unstarred an outline that turns yellow on hover.
  if (starred) {
    paint_star(dl, c.x, c.y, 10.5f, true, with_alpha(kStarYellow, faded(245, a)), 1.4f,
               with_alpha(kStarRim, faded(255, a)));
  } else {
    const ImU32 outline = b.hovered ? with_alpha(kStarYellow, faded(245, a)) : with_alpha(kWhite, faded(225, a));
    paint_star(dl, c.x, c.y, 10.5f, false, 0, 1.7f, outline);
  }
}

// The star button at the top right: always in a window, in full screen while the pointer moved
// lately or is over a button.
void show_star_button(ViewerStep& s) {
  const bool full_screen = s.in.view_mode == ViewMode::Maximized;
  if (full_screen && !s.recent && !s.over_a_button()) return;
  const bool hovered = s.star.hovered;
  // In full screen it fades with the idle time; in a window it stays at 0.78 while the pointer
  // moved lately and at 0.52 otherwise.
  const float a = hovered ? 1.0f : full_screen ? s.fade : s.recent ? 0.78f : 0.52f;
  const bool clicked =
      click_area("##star", s.star.box) || (hovered && s.frame.input().pointer.is_clicked(PointerButton::Primary));
  if (clicked) s.offer({AppAction::ToggleStar, 0, 0, 1});
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", s.viewer.current_starred ? "Unstar photo (*)" : "Star photo (*)");
  }
  paint_star_button(s.dl, s.star, s.viewer.current_starred, a);
}

void show_toast(const ViewerStep& s) {
  Viewer& viewer = s.viewer;
  if (!viewer.toast) return;
  const float elapsed = seconds_since(viewer.toast->shown_at, s.now);
  // An expired toast is dropped here, so it is never drawn with elapsed at or past its time.
  if (elapsed >= viewer.toast->seconds) {
    viewer.toast.reset();
    return;
  }
  // The text's glyphs are made available before the toast is laid out and drawn.
  s.frame.ensure_glyphs(viewer.toast->text);
  draw_toast(s.dl, s.view, *viewer.toast, elapsed);
  // Repaints about every 16 ms while a toast shows, so its fade animates without input.
  s.frame.request_repaint_after(std::chrono::milliseconds(16));
}

ActionRequest show_entry(ViewerStep& s) {
  const ViewSense sense = show_background(s);
  // An empty list returns here, so no arrows, star or toast are shown over it.
  if (s.in.count == 0) return show_empty_list(s);
  TexturePiece video_piece;
  const std::optional<Picture> picture = current_picture(s, video_piece);
  // Without a picture the bar is given a scale of 1.
  const float scale = picture ? show_picture(s, sense, *picture) : 1.0f;
  if (s.in.video) show_video_bar(s, *s.in.video);
  show_arrows(s);
  show_star_button(s);
  // The bar is submitted after the overlays, so its request counts only when they asked for none.
  if (bar_shown(s)) {
    s.offer(info_bar(s.view, s.viewer,
                     {s.in.name, s.in.current, s.in.index, s.in.count, scale, s.in.loading, video_info(s.in.video)},
                     s.frame.input().pointer));
  }
  show_toast(s);
  return s.request;
}

}  // namespace

ActionRequest show_viewer(Frame& frame, const Rect& view, Viewer& viewer, const ViewerInput& input) {
  ViewerStep step = start_step(frame, view, viewer, input);
  // Everything in the frame is clipped to the view.
  step.dl->PushClipRect(view.min, view.max, true);
  const ActionRequest request = show_entry(step);
  step.dl->PopClipRect();
  return request;
}

}  // namespace kavlo
