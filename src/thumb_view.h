#pragma once
// What the two views of thumbnails, the grid and the filmstrip, share: the pointer on their
// regions, the entries in view and the thumbnails asked for, and the painting of one thumbnail.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "image_loader.h"
#include "platform/shell.h"

namespace kavlo {

// What the pointer did to a region in this frame.
struct RegionResponse {
  bool visible = false;  // lies in the visible part of the window
  bool hovered = false;
  bool clicked = false;         // primary press and release on it without a drag
  bool double_clicked = false;  // the press that completes a double click
  bool dragged = false;         // held with the primary button and moved past the drag threshold
  ImVec2 drag_step{0, 0};       // this frame's movement of a drag; on its first frame all since the press
};

// Registers `rect` in the current window as a region that senses clicks and drags. With
// `under_others` the items added after it take the pointer where they lie over it. A region
// outside the visible part of the window senses nothing (unless it holds the pointer).
RegionResponse sense_region(ImGuiID id, const Rect& rect, bool under_others = false);

// The drag offset and flag of one frame, shared by a view's background and its items.
struct FrameDrag {
  float offset = 0.0f;
  bool dragging = false;
  void add(const RegionResponse& r, float step) {
    if (!r.dragged) return;
    offset += step;
    dragging = true;
  }
};

// Positions first to end (not included) of a list.
struct Span {
  std::size_t first = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
};

// Of `count` items laid out along one axis, the first at `first_offset` and one every `pitch`,
// each `extent` long: those that lie at least partly between `view_begin` and `view_end`.
Span visible_span(float first_offset, float pitch, float extent, float view_begin, float view_end, std::size_t count);

// The positions of `count` entries whose thumbnails are wanted, most needed first: those of
// `visible`, nearest `current` first, then as many again on each side, nearest the view first.
// Entries further off are not wanted.
std::vector<std::size_t> thumbnail_order(Span visible, std::size_t current, std::size_t count);

// Asks the loader for the thumbnails of those entries of `files`, in that order.
void request_thumbnails(ImageLoader& loader, const std::vector<std::filesystem::path>& files, Span visible,
                        std::size_t current);

// Where the current window's scroll along `axis` (0 across, 1 down) stands once a scroll asked
// for in this frame is applied, for content `content_extent` long.
float settled_scroll(int axis, float content_extent);

// The file name shown for an entry: the name when it is valid UTF-8, else "image".
std::string entry_name(const std::filesystem::path& path);
// The ready thumbnail texture of the path, if any.
const Texture* ready_thumbnail(const ImageLoader& loader, const std::filesystem::path& path);
// The size of an image of the texture's aspect fitted into a box of `box` points.
ImVec2 fit_into(const Texture& texture, ImVec2 box);
// The hover tooltip of an entry: "[position/count] name".
void entry_tooltip(std::size_t position, std::size_t count, const std::string& name, ImU32 colour);
// The texture fitted into `box` and centred on it.
void paint_fitted(ImDrawList* dl, const Texture& texture, const Rect& box);
// The border of `rect` drawn `width` wide just outside its edge.
void outline_outside(ImDrawList* dl, const Rect& rect, float radius, float width, ImU32 colour);

// The sizes of the star and video badges on a thumbnail, in points.
struct ThumbBadgeSize {
  float star_inset;  // the star's centre from the top right corner, across and down
  float disc_radius;
  int disc_segments;
  int disc_alpha;
  float star_radius;
  float star_stroke;
  Rect video;  // the video badge, relative to the bottom left corner
  float video_rounding;
  float video_text_size;
};
// The star badge when `starred` and the video badge when `video`, on the thumbnail `box`.
void paint_thumb_badges(ImDrawList* dl, const Rect& box, const ThumbBadgeSize& size, bool starred, bool video);

}  // namespace kavlo
