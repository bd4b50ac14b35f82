// The pointer regions, visible spans and thumbnail painting of the grid and the filmstrip.
#include "thumb_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <imgui_internal.h>

#include "platform/shell/fonts.h"
#include "theme.h"
#include "viewer.h"

namespace kavlo {

// A region that ImGui clips away gets the default response: every flag false and a zero step.
RegionResponse sense_region(ImGuiID id, const Rect& rect, bool under_others) {
  RegionResponse r;
  const ImRect bb(rect.min, rect.max);
  if (!ImGui::ItemAdd(bb, id)) return r;
  r.visible = true;
  bool held = false;
  const bool released =
      ImGui::ButtonBehavior(bb, id, &r.hovered, &held, under_others ? ImGuiButtonFlags_AllowItemOverlap : 0);
  if (under_others) ImGui::SetItemAllowOverlap();
  const ImGuiIO& io = ImGui::GetIO();
  const float threshold = io.MouseDragThreshold;
  // The farthest the pointer strayed from the press, squared to skip a root, so a press that
  // wandered past the threshold and came back is no click.
  const bool moved = io.MouseDragMaxDistanceSqr[0] >= threshold * threshold;
  r.clicked = released && !moved;
  r.double_clicked = r.hovered && io.MouseDoubleClicked[0];
  r.dragged = held && io.MouseDown[0] && moved;
  // On the frame a drag crosses the threshold, the whole travel since the press is reported, so
  // summed steps match the pointer. With threshold 6, a press at x 100, the previous frame at 104
  // and now 110: total 10, before 4 is inside the threshold, so the step is 10, not 6.
  if (r.dragged) {
    const ImVec2 total(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y);
    const ImVec2 before(total.x - io.MouseDelta.x, total.y - io.MouseDelta.y);
    const bool started_now = before.x * before.x + before.y * before.y < threshold * threshold;
    r.drag_step = started_now ? total : io.MouseDelta;
  }
  return r;
}

Span visible_span(float first_offset, float pitch, float extent, float view_begin, float view_end, std::size_t count) {
  // The negated comparison also rejects a NaN view edge.
  if (count == 0 || pitch <= 0 || !(view_end > view_begin)) return {};
  // Item k covers [first_offset + k * pitch, first_offset + k * pitch + extent).
  const float from = std::floor((view_begin - first_offset - extent) / pitch) + 1;
  const float to = std::ceil((view_end - first_offset) / pitch);
  // Negative positions become 0 and those past the list become count.
  const auto clamp = [count](float k) { return k <= 0 ? std::size_t(0) : std::min(count, std::size_t(k)); };
  const Span span{clamp(from), clamp(to)};
  // Empty when clamping leaves nothing, as for a view wholly past the last item.
  return span.first < span.end ? span : Span{};
}

std::vector<std::size_t> thumbnail_order(Span visible, std::size_t current, std::size_t count) {
  // Clips a span computed for a longer list so no position past `count` is returned.
  visible.end = std::min(visible.end, count);
  if (visible.first >= visible.end) return {};
  std::vector<std::size_t> order;
  const auto distance = [current](std::size_t i) { return i > current ? i - current : current - i; };
  for (std::size_t i = visible.first; i < visible.end; ++i) order.push_back(i);
  // Stable, so of two entries equally far from `current` the lower comes first. With visible 4 to
  // 8 and current 6 the order is 6, 5, 7, 4.
  std::ranges::stable_sort(order, {}, distance);
  // The two margins alternate, after then before, and each stops at its end of the list.
  // Continuing with count 10, the margin is 4, appending 8, 3, 9, 2, 1, 0.
  const std::size_t margin = visible.end - visible.first;
  for (std::size_t k = 0; k < margin; ++k) {
    if (visible.end + k < count) order.push_back(visible.end + k);
    if (k < visible.first) order.push_back(visible.first - 1 - k);
  }
  return order;
}

void request_thumbnails(ImageLoader& loader, const std::vector<std::filesystem::path>& files, Span visible,
                        std::size_t current) {
  for (const std::size_t i : thumbnail_order(visible, current, files.size())) loader.request_thumbnail(files[i]);
}

float settled_scroll(int axis, float content_extent) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float view = axis == 0 ? window->InnerRect.GetWidth() : window->InnerRect.GetHeight();
  const float target = axis == 0 ? window->ScrollTarget.x : window->ScrollTarget.y;
  const float ratio = axis == 0 ? window->ScrollTargetCenterRatio.x : window->ScrollTargetCenterRatio.y;
  // ScrollTarget holds FLT_MAX when no scroll is pending. Otherwise the target is the point placed
  // at `ratio` of the view, so scroll = target - ratio * view. With target 500, ratio 0.5 and view
  // 200 that gives 400, clamped to at most content - view.
  const float scroll = target < FLT_MAX ? target - ratio * view : (axis == 0 ? window->Scroll.x : window->Scroll.y);
  return std::clamp(scroll, 0.0f, std::max(0.0f, content_extent - view));
}

std::string entry_name(const std::filesystem::path& path) { return file_name_text(path).value_or("image"); }

const Texture* ready_thumbnail(const ImageLoader& loader, const std::filesystem::path& path) {
  const auto it = loader.thumbs.find(path);
  if (it == loader.thumbs.end()) return nullptr;
  // A path whose entry holds another alternative, or an empty texture, counts as not ready.
  const Texture* texture = std::get_if<Texture>(&it->second);
  return texture && *texture ? texture : nullptr;
}

ImVec2 fit_into(const Texture& texture, ImVec2 box) {
  // A zero height is taken as a square aspect, avoiding a division by zero.
  const float a = texture.height() == 0 ? 1.0f : float(texture.width()) / float(texture.height());
  // The limiting side fills the box. A 400 x 200 texture (a = 2) in 100 x 100 fits as 100 x 50.
  return box.x / a > box.y ? ImVec2(a * box.y, box.y) : ImVec2(box.x, box.x / a);
}

void entry_tooltip(std::size_t position, std::size_t count, const std::string& name, ImU32 colour) {
  ImGui::BeginTooltip();
  {
    ScopedFont scoped(FontFace::Proportional, 12);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(display_text(fmt::format("[{}/{}] {}", position, count, name)).c_str());
    ImGui::PopStyleColor();
  }
  ImGui::EndTooltip();
}

void paint_fitted(ImDrawList* dl, const Texture& texture, const Rect& box) {
  const ImVec2 shown = fit_into(texture, box.size());
  const ImVec2 c = box.center();
  dl->AddImage(texture.id(), ImVec2(c.x - shown.x / 2, c.y - shown.y / 2),
               ImVec2(c.x + shown.x / 2, c.y + shown.y / 2));
}

void outline_outside(ImDrawList* dl, const Rect& rect, float radius, float width, ImU32 colour) {
  const float out = width / 2 + 0.5f;  // the toolkit strokes half a point inside the given corners
  dl->AddRect(ImVec2(rect.min.x - out, rect.min.y - out), ImVec2(rect.max.x + out, rect.max.y + out), colour,
              radius + width / 2, ImDrawFlags_None, width);
}

// The star sits star_inset in from the top right corner. The video badge's offsets are added to
// the box's left and bottom edges.
void paint_thumb_badges(ImDrawList* dl, const Rect& box, const ThumbBadgeSize& size, bool starred, bool video) {
  if (starred) {
    const ImVec2 c(box.max.x - size.star_inset, box.min.y + size.star_inset);
    dl->AddCircleFilled(c, size.disc_radius, with_alpha(kBadgeDisc, size.disc_alpha), size.disc_segments);
    paint_star(dl, c.x, c.y, size.star_radius, true, kStarYellow, size.star_stroke, kStarRim);
  }
  if (video) {
    const Rect badge{{box.min.x + size.video.min.x, box.max.y + size.video.min.y},
                     {box.min.x + size.video.max.x, box.max.y + size.video.max.y}};
    dl->AddRectFilled(badge.min, badge.max, kVideoBadgeFill, size.video_rounding);
    draw_centred_text(dl, badge.center(), size.video_text_size, kAccent, "\u25B6");
  }
}

}  // namespace kavlo
