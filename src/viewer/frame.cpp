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

constexpr float kRecentSeconds = 2.5f;
constexpr float kArrowInset = 54.0f;
constexpr float kArrowBox = 52.0f;
constexpr float kStarBox = 48.0f;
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
};

constexpr float kVideoStatusSeconds = 0.7f;
constexpr float kUnknownVideoWidth = 1280.0f;
constexpr float kUnknownVideoHeight = 720.0f;

std::optional<VideoInfo> video_info(const VideoPlayer* video) {
  if (!video) return std::nullopt;
  return VideoInfo{video->native_size.width, video->native_size.height, video->duration, video->file_size};
}

// Corners top-left, top-right, bottom-right, bottom-left in texture coordinates for a quarter turn.
std::array<ImVec2, 4> corner_uvs(int32_t rotation) {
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
  const auto at = [&](float x, float y) {
    const float dx = x - uv[0].x, dy = y - uv[0].y;
    return ImVec2(box.min.x + (dx * across.x + dy * across.y) * box.width(),
                  box.min.y + (dx * down.x + dy * down.y) * box.height());
  };
  for (const TexturePiece& piece : pieces) {
    const BandPlace& p = piece.place;
    dl->AddImageQuad(piece.id, at(0, p.top), at(1, p.top), at(1, p.bottom), at(0, p.bottom), ImVec2(0, p.v_top),
                     ImVec2(1, p.v_top), ImVec2(1, p.v_bottom), ImVec2(0, p.v_bottom), kWhite);
  }
}

void draw_arrow(ImDrawList* dl, ImVec2 c, bool left, bool hovered, float a) {
  dl->AddCircleFilled(
      c, 26, hovered ? with_alpha(kRoundButtonHovered, faded(230, a)) : with_alpha(kRoundButtonFill, faded(160, a)),
      48);
  if (hovered) {
    dl->AddCircle(c, 26, accent_with_alpha(faded(255, a)), 48, kHoveredOutlineWidth);
  } else {
    dl->AddCircle(c, 26, with_alpha(kWhite, faded(40, a)), 48, kOutlineWidth);
  }
  const ImU32 chevron = with_alpha(kWhite, faded(240, a));
  const float s = left ? 1.0f : -1.0f;
  dl->AddLine(ImVec2(c.x + 4 * s, c.y - 8), ImVec2(c.x - 4 * s, c.y), chevron, 2.5f);
  dl->AddLine(ImVec2(c.x - 4 * s, c.y), ImVec2(c.x + 4 * s, c.y + 8), chevron, 2.5f);
}

void draw_toast(ImDrawList* dl, const Rect& view, const Toast& toast, float elapsed) {
  const int a8 = static_cast<int>(std::clamp((1.0f - elapsed / toast.seconds) * 255.0f, 0.0f, 255.0f));
  constexpr float size = kMessageTextSize;
  ImFont* f = font(FontFace::Proportional, size);
  const float wrap = std::clamp(view.width() - 80.0f, 100.0f, 650.0f);
  const std::string shown = display_text(toast.text, f, size, wrap);
  const ImVec2 text = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  const ImVec2 box_size(std::max(text.x + 44.0f, 90.0f), std::max(text.y + 24.0f, 42.0f));
  const ImVec2 c = view.center();
  const ImVec2 min(c.x - box_size.x / 2, c.y - box_size.y / 2), max(c.x + box_size.x / 2, c.y + box_size.y / 2);
  const float radius = std::min(box_size.y / 2, 18.0f);
  dl->AddRectFilled(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), with_alpha(kShadow, int(0.35f * a8)),
                    radius);
  dl->AddRectFilled(min, max, with_alpha(kToastFill, int(0.94f * a8)), radius);
  dl->AddRect(min, max, accent_with_alpha(a8), radius, 0, 1.2f);
  dl->AddText(f, size, ImVec2(c.x - text.x / 2, c.y - text.y / 2), with_alpha(kWhite, a8), shown.c_str());
}

}  // namespace

bool quarter_turn(int32_t rotation) {
  const int32_t r = rotation % 360;
  return r == 90 || r == 270 || r == -90 || r == -270;
}

float shown_scale(const Viewer& viewer, const Rect& view, float pic_w, float pic_h) {
  const float fit_factor = (pic_w > 0 && pic_h > 0) ? std::min(view.width() / pic_w, view.height() / pic_h) : 1.0f;
  return viewer.fit_to_window ? fit_factor : viewer.fit ? std::min(fit_factor, 1.0f) : viewer.zoom;
}

Rect centred_rect(const Viewer& viewer, const Rect& view, float pic_w, float pic_h) {
  const float scale = shown_scale(viewer, view, pic_w, pic_h);
  const ImVec2 c = view.center(), half(pic_w * scale / 2, pic_h * scale / 2);
  return Rect{ImVec2(c.x - half.x, c.y - half.y), ImVec2(c.x + half.x, c.y + half.y)};
}

void draw_centred_text(ImDrawList* dl, ImVec2 centre, float size, ImU32 colour, const std::string& text) {
  const std::string shown = display_text(text);
  ImFont* f = font(FontFace::Proportional, size);
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  dl->AddText(f, size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), colour, shown.c_str());
}

uint64_t wheel_jump_count(float amount) {
  return amount < 40 ? 1 : amount < 80 ? 2 : amount < 140 ? 3 : amount < 220 ? 5 : 8;
}

void paint_star(ImDrawList* dl, float cx, float cy, float radius, bool filled, ImU32 fill, float stroke_width,
                ImU32 stroke) {
  ImVec2 points[10];
  for (int i = 0; i < 10; ++i) {
    const float angle = static_cast<float>(i) * std::numbers::pi_v<float> / 5.0f - std::numbers::pi_v<float> / 2.0f;
    const float d = i % 2 == 0 ? radius : 0.382f * radius;
    points[i] = ImVec2(cx + std::cos(angle) * d, cy + std::sin(angle) * d);
  }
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
  if (stroke_width > 0.0f && stroke != 0) dl->AddPolyline(points, 10, stroke, ImDrawFlags_Closed, stroke_width);
}

ActionRequest show_viewer(Frame& frame, const Rect& view, Viewer& viewer, const std::string& name,
                          const LoadedImage* current, std::span<const TexturePiece> pieces, std::size_t index,
                          std::size_t count, ViewMode view_mode, bool loading, VideoPlayer* video) {
  const FrameInput& input = frame.input();
  const PointerInput& pointer = input.pointer;
  const std::optional<ImVec2> pos = pointer.pos;
  const auto now = Clock::now();
  if (pointer.delta.x * pointer.delta.x + pointer.delta.y * pointer.delta.y > 0.5f) viewer.pointer_moved_at = now;
  const float idle = seconds_since(viewer.pointer_moved_at, now);
  const bool recent = idle < kRecentSeconds;
  const float fade = std::clamp(1.0f - idle / kRecentSeconds, 0.0f, 1.0f);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(view.min, view.max, true);
  const bool dragging_viewer = ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  ImGui::SetCursorScreenPos(view.min);
  ImGui::InvisibleButton("##viewer", ImVec2(std::max(view.width(), 1.0f), std::max(view.height(), 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  ImGui::SetItemAllowOverlap();
  const bool viewer_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const bool viewer_dragged = ImGui::IsItemActive() && dragging_viewer;
  dl->AddRectFilled(view.min, view.max, kViewerBackground);

  const float cy = view.center().y;
  const ImVec2 left_c(view.min.x + kArrowInset, cy), right_c(view.max.x - kArrowInset, cy);
  const ImVec2 star_c(view.max.x - 52, view.min.y + 82);
  const Rect left_box = box_around(left_c, kArrowBox), right_box = box_around(right_c, kArrowBox);
  const Rect star_box = box_around(star_c, kStarBox);
  const bool in_left = inside(pos, left_box), in_right = inside(pos, right_box), in_star = inside(pos, star_box);
  const bool in_any = in_left || in_right || in_star;

  const bool bar_shown = view_mode == ViewMode::Normal || (pos && pos->y <= view.min.y + kInfoBarBand);

  ActionRequest request;
  const auto finish = [&](ActionRequest r) {
    dl->PopClipRect();
    return r;
  };

  if (count == 0) {
    if (viewer.filter_shown) {
      draw_centred_text(dl, view.center(), kMessageTextSize, kMessageText,
                        "No starred images in this folder (press Ctrl+* to show all)");
      if (bar_shown)
        request = info_bar(view, "No starred images", nullptr, 0, 0, viewer, 1.0f, false, std::nullopt,
                           frame.input().pointer);
      return finish(request);
    }
    return finish(show_start_screen(view));
  }

  std::optional<Picture> picture;
  TexturePiece video_piece;
  if (video) {
    const bool sized = video->native_size.width != 0 && video->native_size.height != 0;
    if (video->texture) {
      video_piece.id = video->texture.id();
      picture =
          Picture{std::span(&video_piece, 1), sized ? float(video->native_size.width) : kUnknownVideoWidth,
                  sized ? float(video->native_size.height) : kUnknownVideoHeight, video->rotation, video->flipped};
    } else {
      draw_centred_text(dl, view.center(), kMessageTextSize, kAccent, fmt::format("Opening video {}...", name));
    }
  } else if (current && !pieces.empty()) {
    picture = Picture{pieces, float(current->width), float(current->height), viewer.rotation};
  } else if (loading) {
    draw_centred_text(dl, view.center(), kMessageTextSize, kMessageText, fmt::format("Loading {}...", name));
  }

  float scale = 1.0f;
  if (picture) {
    const bool swapped = quarter_turn(picture->rotation);
    const float w = swapped ? picture->height : picture->width;
    const float h = swapped ? picture->width : picture->height;

    const float dy = input.scroll_delta.y;
    if (viewer_hovered && std::abs(dy) > 0.1f) {
      if (pointer.is_down(PointerButton::Secondary)) {
        const uint64_t n = wheel_jump_count(std::abs(dy));
        if (dy < 0) {
          request = {AppAction::Next, 0, 0, n};
          viewer.show_status_string(fmt::format("\u23e9 +{}", n), 0.6f);
        } else {
          request = {AppAction::Previous, 0, 0, n};
          viewer.show_status_string(fmt::format("\u23ea -{}", n), 0.6f);
        }
      } else if (!viewer.fit_to_window) {
        viewer.zoom_step(dy > 0, view, w, h, pos, std::abs(dy));
      }
    }

    scale = shown_scale(viewer, view, w, h);

    if (viewer_dragged && pointer.is_down(PointerButton::Primary) && !viewer.fit_to_window && !viewer.fit) {
      viewer.pan.x += pointer.delta.x;
      viewer.pan.y += pointer.delta.y;
    }

    if (viewer_hovered && pointer.is_double_clicked(PointerButton::Primary) && !in_star) {
      request = {AppAction::ToggleFullscreen, 0, 0, 1};
    }

    Rect placed = centred_rect(viewer, view, w, h);
    if (!viewer.fit && !viewer.fit_to_window) {
      placed.min = ImVec2(placed.min.x + viewer.pan.x, placed.min.y + viewer.pan.y);
      placed.max = ImVec2(placed.max.x + viewer.pan.x, placed.max.y + viewer.pan.y);
    }
    auto uv = corner_uvs(picture->rotation);
    if (picture->flipped)
      for (ImVec2& corner : uv) corner.x = 1.0f - corner.x;
    draw_pieces(dl, placed, uv, picture->pieces);
  }

  if (video) {
    const VideoControlsResult controls =
        show_video_controls(frame, *video, view, view_mode == ViewMode::Maximized, recent, pos);
    if (std::holds_alternative<ToggleFullscreenRequest>(controls)) request = {AppAction::ToggleFullscreen, 0, 0, 1};
    if (const std::string* status = std::get_if<std::string>(&controls))
      viewer.show_status_string(*status, kVideoStatusSeconds);
  }

  if (recent || in_any) {
    const float a = in_any ? 1.0f : fade;
    ActionRequest arrow;
    if (click_area("##previous", left_box)) arrow = {AppAction::Previous, 0, 0, 1};
    if (click_area("##next", right_box)) arrow = {AppAction::Next, 0, 0, 1};
    if (request.action == AppAction::None) request = arrow;
    draw_arrow(dl, left_c, true, in_left, a);
    draw_arrow(dl, right_c, false, in_right, a);
  }

  const bool full_screen = view_mode == ViewMode::Maximized;
  if (!full_screen || recent || in_any) {
    const float a = in_star ? 1.0f : full_screen ? fade : recent ? 0.78f : 0.52f;
    const bool clicked = click_area("##star", star_box) || (in_star && pointer.is_clicked(PointerButton::Primary));
    if (clicked && request.action == AppAction::None) request = {AppAction::ToggleStar, 0, 0, 1};
    if (in_star) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SetTooltip("%s", viewer.current_starred ? "Unstar photo (*)" : "Star photo (*)");
    }
    const bool starred = viewer.current_starred;
    if (in_star) {
      dl->AddCircleFilled(star_c, 24, with_alpha(kRoundButtonHovered, faded(220, a)), 48);
      dl->AddCircle(star_c, 24, accent_with_alpha(faded(255, a)), 48, kHoveredOutlineWidth);
    } else {
      dl->AddCircleFilled(star_c, 24, with_alpha(kRoundButtonFill, faded(145, a)), 48);
      if (starred) {
        dl->AddCircle(star_c, 24, with_alpha(kStarYellow, faded(140, a)), 48, 1.2f);
      } else {
        dl->AddCircle(star_c, 24, with_alpha(kWhite, faded(40, a)), 48, kOutlineWidth);
      }
    }
    if (starred) {
      paint_star(dl, star_c.x, star_c.y, 10.5f, true, with_alpha(kStarYellow, faded(245, a)), 1.4f,
                 with_alpha(kStarRim, faded(255, a)));
    } else {
      const ImU32 outline = in_star ? with_alpha(kStarYellow, faded(245, a)) : with_alpha(kWhite, faded(225, a));
      paint_star(dl, star_c.x, star_c.y, 10.5f, false, 0, 1.7f, outline);
    }
  }

  if (bar_shown) {
    const ActionRequest bar =
        info_bar(view, name, current, index, count, viewer, scale, loading, video_info(video), frame.input().pointer);
    if (request.action == AppAction::None) request = bar;
  }

  if (viewer.toast) {
    const float elapsed = seconds_since(viewer.toast->shown_at, now);
    if (elapsed >= viewer.toast->seconds) {
      viewer.toast.reset();
    } else {
      frame.ensure_glyphs(viewer.toast->text);
      draw_toast(dl, view, *viewer.toast, elapsed);
      frame.request_repaint_after(std::chrono::milliseconds(16));
    }
  }
  return finish(request);
}

}  // namespace kavlo
