// The filmstrip: the panel, its drag scrolling and double click, and the items.
#include "carousel.h"

#include <algorithm>

#include <fmt/core.h>
#include <imgui_internal.h>

#include "starred_names.h"
#include "theme.h"
#include "thumb_view.h"
#include "viewer.h"

namespace kavlo {

namespace {

// Gap between the panel's edges and the scroll area on all four sides: with kCarouselHeight 96 the
// area is 76 high, leaving 1 px above and below a 74-high item.
constexpr float kPanelInset = 10.0f;
constexpr float kItemSpacing = 8.0f;
const ImVec2 kItemSize{100, 74};
constexpr float kThumbInset = 3.0f;
const ThumbBadgeSize kItemBadges{11, 7.5f, 20, 200, 5.2f, 1.0f, {{4, -18}, {26, -4}}, 3, 9};

struct ItemLook {
  ImU32 fill;
  float outline_width;
  ImU32 outline;
};

// The current entry takes precedence over hover, so the current item under the mouse keeps its
// current look.
ItemLook item_look(bool current, bool hovered) {
  if (current) return {kStripItemFillCurrent, kCurrentOutlineWidth, kStripItemOutlineCurrent};
  if (hovered) return {kStripItemFillHovered, kHoveredOutlineWidth, kStripItemOutlineHovered};
  return {kStripItemFill, kOutlineWidth, kStripItemOutline};
}

// What the items of one frame share with the panel.
struct StripFrame {
  // Refers to the caller's list without owning it, so a StripFrame is valid only during the
  // show_carousel_panel call that builds it.
  const std::vector<std::filesystem::path>& files;
  std::size_t index;
  ImageLoader& loader;
  bool scroll_pending;
  // Collects the drag of every region sensed this frame (panel, gaps and each item), so a drag may
  // begin anywhere on the strip.
  FrameDrag drag;
  // The last item clicked in this frame, if any.
  std::optional<std::size_t> clicked;
  bool grid_requested = false;
};

// The thumbnail is fitted inside a 3 px inset, or the shortened name stands in while none is
// ready; the outline and badges follow so they lie over it.
void paint_item(ImDrawList* dl, const Rect& item, const StripFrame& f, std::size_t i, const std::string& name,
                const ItemLook& look) {
  const std::filesystem::path& path = f.files[i];
  dl->AddRectFilled(item.min, item.max, look.fill, 6);
  if (const Texture* thumb = ready_thumbnail(f.loader, path)) {
    paint_fitted(
        dl, *thumb,
        {{item.min.x + kThumbInset, item.min.y + kThumbInset}, {item.max.x - kThumbInset, item.max.y - kThumbInset}});
  } else {
    draw_centred_text(dl, item.center(), 10, kStripPlaceholderText, carousel_placeholder(name));
  }
  outline_outside(dl, item, 6, look.outline_width, look.outline);
  paint_thumb_badges(dl, item, kItemBadges, is_starred(f.loader.starred_names, path), is_video(path));
}

void show_item(ImGuiWindow* window, const Rect& item, StripFrame& f, std::size_t i) {
  // Ids come from the item's index within the strip's child window, so each item keeps the same id
  // across frames while the list is unchanged.
  const RegionResponse r = sense_region(window->GetID(static_cast<int>(i)), item);
  f.drag.add(r, r.drag_step.x);
  // The pending scroll centres the current item only while no drag is under way, so it never
  // fights the user's hand.
  if (i == f.index && f.scroll_pending && !f.drag.dragging) {
    ImGui::SetScrollFromPosX(window, item.center().x - window->Pos.x, 0.5f);
    ImGui::SetScrollFromPosY(window, item.center().y - window->Pos.y, 0.5f);
  }
  // Clicks, double clicks and the hand cursor are all ignored while a drag is under way, so
  // releasing a drag over an item neither selects it nor opens the grid.
  if (r.clicked && !f.drag.dragging) f.clicked = i;
  if (r.double_clicked && !f.drag.dragging) f.grid_requested = true;
  if (r.hovered && !f.drag.dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Items outside the view still feed the drag and clicks above; only the tooltip and painting are
  // skipped.
  if (!r.visible) return;  // as in the grid: only what can be seen is painted
  const std::string name = entry_name(f.files[i]);
  // The position given to the tooltip is one-based, out of the list's size.
  if (r.hovered) entry_tooltip(i + 1, f.files.size(), name, kStripTooltipText);
  paint_item(window->DrawList, item, f, i, name, item_look(i == f.index, r.hovered));
}

// The scroll area's content: the items side by side, centred in its height.
void show_carousel_strip(StripFrame& f) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Centres the row vertically: with the 76-high area and 74-high items, top lies 1 px below the
  // origin.
  const float top = origin.y + (window->InnerRect.GetHeight() - kItemSize.y) / 2;
  // The panel lies under this area: its free space between the items drags and double-clicks too.
  const RegionResponse gaps =
      sense_region(window->GetID("##filmstrip gaps"), Rect{window->InnerRect.Min, window->InnerRect.Max}, true);
  f.drag.add(gaps, gaps.drag_step.x);
  if (gaps.double_clicked) f.grid_requested = true;
  const std::size_t n = f.files.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Each item sits one pitch (108 px) right of the previous one: item 2 begins 216 px right of
    // the origin.
    const ImVec2 min(origin.x + float(i) * (kItemSize.x + kItemSpacing), top);
    show_item(window, Rect{min, ImVec2(min.x + kItemSize.x, min.y + kItemSize.y)}, f, i);
  }
  const float pitch = kItemSize.x + kItemSpacing;
  // The spacing after the last item is not counted: three items give 3 * 108 - 8 = 316 px.
  const float content = n > 0 ? float(n) * pitch - kItemSpacing : 0.0f;
  if (n > 0) {
    // The Dummy, placed back at the origin, gives the child window its content width, so it can
    // scroll across every item.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(content, kItemSize.y));
  }
  // Dragging moves the content with the hand: a drag 10 px to the right lowers the scroll by 10.
  if (f.drag.offset != 0) ImGui::SetScrollX(ImGui::GetScrollX() - f.drag.offset);
  const float scroll = settled_scroll(0, content);
  // Thumbnails are requested only for the span of items inside the visible width, along with the
  // current index.
  request_thumbnails(f.loader, f.files,
                     visible_span(0, pitch, kItemSize.x, scroll, scroll + window->InnerRect.GetWidth(), n), f.index);
}

}  // namespace

// Names shorter than 11 bytes stay whole; longer ones are cut at byte 8, and the loop below steps
// back over UTF-8 continuation bytes (10xxxxxx) so no character is split. Example: a 3-byte
// character at bytes 6 to 8 makes byte 8 a continuation, then byte 7, so the cut lands at 6 and
// the character is dropped.
std::string carousel_placeholder(std::string_view name) {
  constexpr std::size_t kLongName = 11;
  constexpr std::size_t kKept = 8;
  if (name.size() < kLongName) return std::string(name);
  std::size_t cut = kKept;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}...", name.substr(0, cut));
}

CarouselOutput show_carousel_panel(const Rect& area, const std::vector<std::filesystem::path>& files, std::size_t index,
                                   ImageLoader& loader, bool scroll_pending) {
  // The panel is kCarouselHeight high from the top of `area`, whatever the area's own height.
  const Rect panel{area.min, ImVec2(area.max.x, area.min.y + kCarouselHeight)};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(panel.min, panel.max, kStripFill);
  dl->AddLine(panel.min, ImVec2(panel.max.x, panel.min.y), kStripLine, 1.0f);

  // drag and clicked start empty each frame, so nothing carries over from the previous frame.
  StripFrame f{files, index, loader, scroll_pending, {}, {}};
  const ImGuiID panel_id = ImGui::GetID("##filmstrip panel");
  ImGui::SetCursorScreenPos(panel.min);
  // The whole panel, insets included, is sensed first, so a press on its margin also drags the
  // strip or double-clicks.
  const RegionResponse background = sense_region(panel_id, panel, true);
  f.drag.add(background, background.drag_step.x);

  const Rect inner{{panel.min.x + kPanelInset, panel.min.y + kPanelInset},
                   {panel.max.x - kPanelInset, panel.max.y - kPanelInset}};
  ImGui::SetCursorScreenPos(inner.min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kTransparent);
  // The width is kept at least 1, since ImGui reads a size of 0 as "fill the remaining space"; the
  // scrollbar is hidden, so only dragging and SetScroll move the strip.
  ImGui::BeginChild("##filmstrip items", ImVec2(std::max(inner.width(), 1.0f), inner.height()), false,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar);
  // The padding and background take effect when the child begins, so they can be popped at once.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // The outlines lie outside the items: the strip's edge must not cut those of the outer items.
  constexpr float kClipMargin = 3.0f;
  // The last argument false makes this rectangle replace the child's clip rather than narrow it,
  // letting the outlines pass the edge by 3 px.
  ImGui::PushClipRect(ImVec2(inner.min.x - kClipMargin, inner.min.y - kClipMargin),
                      ImVec2(inner.max.x + kClipMargin, inner.max.y + kClipMargin), false);
  show_carousel_strip(f);
  ImGui::PopClipRect();
  ImGui::EndChild();

  const ImGuiIO& io = ImGui::GetIO();
  const bool over_panel = panel.contains(io.MousePos);
  // The open hand is shown over the panel only when no item has set the pointing hand and nothing
  // was clicked this frame.
  if (f.drag.dragging) {
    ImGui::SetMouseCursor(kCursorGrabbingHand);
  } else if (over_panel && ImGui::GetMouseCursor() != ImGuiMouseCursor_Hand && !f.clicked) {
    ImGui::SetMouseCursor(kCursorOpenHand);
  }
  // Counts a double click anywhere on the panel, including the margins no region covers on its
  // own.
  const bool double_click = io.MouseDoubleClicked[0] && over_panel;
  CarouselOutput out;
  out.clicked_index = f.clicked;
  // A grid request that comes during a drag is dropped.
  out.grid_requested = !f.drag.dragging && (f.grid_requested || background.double_clicked || double_click);
  return out;
}

}  // namespace kavlo
