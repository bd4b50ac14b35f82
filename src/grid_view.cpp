// The grid screen: the header with its controls, the scroll area of thumbnail cells, drag to scroll.
#include "grid_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <imgui_internal.h>

#include "base/utf8.h"
#include "platform/shell/fonts.h"
#include "starred_names.h"
#include "theme.h"
#include "thumb_view.h"
#include "viewer.h"

namespace kavlo {

namespace {

// The header band; the body starts one pixel below it, under the header's line.
constexpr float kHeaderHeight = 50.0f;
constexpr float kHeaderInsetX = 14.0f;
// Header rows are 50 - 2 × 8 = 34 pixels high, and every item is centred vertically in them.
constexpr float kHeaderInsetY = 8.0f;
constexpr float kRowMargin = 14.0f;  // left and right of a row, above the first

const ThumbBadgeSize kCellBadges{12, 9.5f, 24, 210, 6.8f, 1.1f, {{6, -20}, {32, -4}}, 4, 10};

// One entry per GridThumbSize in enum order (Small = 0 to ExtraLarge = 3), because grid_cell_size
// indexes this array by the enum value.
constexpr GridCellSize kCellSizes[] = {
    {130, 135, 95, 11},
    {195, 190, 140, 12},
    {275, 260, 200, 13},
    {375, 345, 275, 14},
};

// Items placed one after the other from one end of a header row, centred vertically in it.
class HeaderRow {
 public:
  // When right_to_left is set, start is the right edge and each advance is multiplied by -1.
  HeaderRow(float start, float top, float height, bool right_to_left)
      : pos_(start), top_(top), height_(height), direction_(right_to_left ? -1.0f : 1.0f) {}
  void set_spacing(float spacing) { spacing_ = spacing; }
  void space(float amount) { pos_ += direction_ * amount; }
  // The top left corner of the next item of `size`.
  ImVec2 place(ImVec2 size) {
    // In a right-to-left row pos_ is the item's right edge. For example, pos_ 1000, width 30 and
    // spacing 6 give x 970 and move pos_ to 964.
    const float x = direction_ > 0 ? pos_ : pos_ - size.x;
    pos_ += direction_ * (size.x + spacing_);
    // For example, a 24-pixel item in a 34-pixel row is placed 5 pixels below the top.
    return {x, top_ + (height_ - size.y) / 2};
  }

 private:
  float pos_;
  float top_;
  float height_;
  float direction_;
  float spacing_ = 0.0f;
};

void label(HeaderRow& row, std::string_view text, FontFace face, float size, ImU32 colour) {
  const std::string shown = display_text(text);
  ImFont* f = font(face, size);
  // The text is measured with the same font and size it is drawn with, so the row advances by
  // exactly the drawn width.
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  ImGui::GetWindowDrawList()->AddText(f, size, row.place(extent), colour, shown.c_str());
}

void separator(HeaderRow& row) {
  constexpr float kLength = 20.0f;
  // The separator is a 1-pixel-wide item; adding 0.5 puts the line on a pixel centre so it stays
  // sharp.
  const ImVec2 p = row.place({1.0f, kLength});
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 0.5f, p.y), ImVec2(p.x + 0.5f, p.y + kLength),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
}

// A button of at least `min_size`, grown to its text with the toolkit's inner margins.
bool header_button(HeaderRow& row, std::string_view id, std::string_view text, float size, ImVec2 min_size,
                   float radius, const ButtonLook& look) {
  const FontFace face = look.strong ? FontFace::Strong : FontFace::Proportional;
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // The size is the text width plus frame padding on both sides, and never less than min_size. The
  // back button passes {0, 0}, so it is sized by its text alone.
  const ImVec2 extent(std::max(min_size.x, text_width(text, face, size) + 2 * pad.x),
                      std::max(min_size.y, size + 2 * pad.y));
  ImGui::SetCursorScreenPos(row.place(extent));
  ScopedFont scoped(face, size);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius);
  // The widget ID comes from id, not from the shown text, so the sort buttons keep their identity
  // while their arrow changes.
  ImGui::PushID(id.data(), id.data() + id.size());
  const bool clicked = view_button(text, extent, look).has_value();
  // The ID and the style are popped in the reverse order of their pushes.
  ImGui::PopID();
  ImGui::PopStyleVar();
  return clicked;
}

ButtonLook control_look(bool active) {
  // A hovered active button keeps its fill: its dark text would vanish on the hovered one.
  return active ? ButtonLook{kOnAccentText, kAccent, true, kAccent}
                : ButtonLook{kGridControlText, kGridControlFill, false};
}

// Any value outside the enum falls back to "M".
std::string_view size_word(GridThumbSize size) {
  switch (size) {
    case GridThumbSize::Small:
      return "S";
    case GridThumbSize::Medium:
      return "M";
    case GridThumbSize::Large:
      return "L";
    case GridThumbSize::ExtraLarge:
      return "XL";
  }
  return "M";
}

void sort_button(HeaderRow& row, GridViewState& state, SortBy key, std::string_view text) {
  const bool active = state.sort_by_shown == key;
  const std::string shown =
      active ? fmt::format("{} {}", text, state.descending_shown ? "\u2193" : "\u2191") : std::string(text);
  if (!header_button(row, text, shown, 12, {56, 24}, 5, control_look(active))) return;
  // Clicking the active key flips the direction, and another key starts ascending. For example,
  // with Name ↑ active, clicking Name gives Name ↓, and then clicking Date gives Date ↑.
  const bool descending = active ? !state.descending_shown : false;
  // The shown fields drive the active look and the arrow; the requested fields are only set here,
  // never cleared.
  state.sort_by_shown = key;
  state.descending_shown = descending;
  state.sort_requested = key;
  state.descending_requested = descending;
}

void starred_toggle(HeaderRow& row, GridViewState& state) {
  const ButtonLook look = state.filter_shown ? kStarredFilterOn : ButtonLook{kGridControlText, kGridControlFill, false};
  const char* text = state.filter_shown ? "\u2605 Starred" : "\u2606 Starred";
  // Only a request flag is set; filter_shown, which picks the look, is not changed here.
  if (header_button(row, "starred", text, 12, {72, 24}, 5, look)) state.filter_toggle_requested = true;
  // IsItemHovered refers to the button header_button has just drawn.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show only starred photos (Ctrl+*)");
}

// The controls at the right of the header, added from the right edge leftwards.
void show_grid_toolbar(HeaderRow& row, GridViewState& state) {
  row.set_spacing(6);
  // The row grows leftwards, so starting at ExtraLarge shows S M L XL from left to right.
  for (GridThumbSize size :
       {GridThumbSize::ExtraLarge, GridThumbSize::Large, GridThumbSize::Medium, GridThumbSize::Small}) {
    const std::string_view word = size_word(size);
    // Size buttons set thumb_size directly, unlike sort and filter, which go through the request
    // fields.
    if (header_button(row, word, word, 12, {30, 24}, 5, control_look(state.thumb_size == size))) {
      state.thumb_size = size;
    }
  }
  // Being added right to left, the toolbar reads on screen as "Starred | Sort: Name Date | Size: S
  // M L XL".
  label(row, "Size:", FontFace::Proportional, 12, kGridQuietText);
  // Adds to the row spacing of 6 already set, widening the gap around each separator.
  row.space(6);
  separator(row);
  row.space(6);
  sort_button(row, state, SortBy::CreationDate, "Date");
  sort_button(row, state, SortBy::Filename, "Name");
  label(row, "Sort:", FontFace::Proportional, 12, kGridQuietText);
  row.space(6);
  separator(row);
  row.space(6);
  starred_toggle(row, state);
}

std::string folder_title(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return "Images";
  // A folder given with a trailing separator is still named by its last component.
  const std::filesystem::path named = folder->has_filename() ? *folder : folder->parent_path();
  return file_name_text(named).value_or("Images");
}

// Returns whether the back button was clicked.
bool show_header(const Rect& screen, const std::optional<std::filesystem::path>& folder, std::size_t count,
                 GridViewState& state) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float line_y = screen.min.y + kHeaderHeight;
  dl->AddRectFilled(screen.min, ImVec2(screen.max.x, line_y), kGridHeaderFill);
  dl->AddLine(ImVec2(screen.min.x, line_y), ImVec2(screen.max.x, line_y), kGridHeaderLine, 1.0f);

  const float row_top = screen.min.y + kHeaderInsetY;
  const float row_height = kHeaderHeight - 2 * kHeaderInsetY;
  // The left row starts at the inset and keeps 10 pixels between the back button, separator, title
  // and count.
  HeaderRow left(screen.min.x + kHeaderInsetX, row_top, row_height, false);
  left.set_spacing(10);
  const bool back = header_button(left, "back", "\u2190 Back to Photo (Esc)", 13, {0, 0}, 6, {kAccent, kGridBackFill});
  separator(left);
  label(left, fmt::format("\U0001F4C1 {}", folder_title(folder)), FontFace::Strong, 14, kGridTitle);
  label(left, fmt::format("({} photos)", count), FontFace::Proportional, 12, kGridQuietText);

  HeaderRow right(screen.max.x - kHeaderInsetX, row_top, row_height, true);
  show_grid_toolbar(right, state);
  return back;
}

struct CellLook {
  ImU32 fill;
  ImU32 caption;
  float outline_width;
  ImU32 outline;
};

// The current cell's look wins over the hovered look.
CellLook cell_look(bool current, bool hovered) {
  if (current) return {kCellFillCurrent, kCellCaptionCurrent, kCurrentOutlineWidth, kCellOutlineCurrent};
  if (hovered) return {kCellFillHovered, kCellCaptionHovered, kHoveredOutlineWidth, kCellOutlineHovered};
  return {kCellFill, kCellCaption, kOutlineWidth, kCellOutline};
}

// What the cells of one frame share with the screen around them.
struct CellFrame {
  // These references are valid for one frame only.
  const std::vector<std::filesystem::path>& files;
  std::size_t index;
  const GridCellSize& size;
  ImageLoader& loader;
  GridViewState& state;
  FrameDrag& drag;
  // Points at the output's clicked_index, so a click inside a cell reaches the caller's result.
  std::optional<std::size_t>& clicked;
  // Set by any hovered cell; show_grid_view uses it to keep the open-hand cursor off the cells.
  bool cell_hovered = false;
};

void paint_cell(ImDrawList* dl, const Rect& cell, const CellFrame& f, std::size_t i, const std::string& name,
                const CellLook& look) {
  const std::filesystem::path& path = f.files[i];
  // The thumbnail box is inset 6 pixels at the top and sides, and the caption is centred in the
  // space below it.
  const Rect box{{cell.min.x + 6, cell.min.y + 6}, {cell.max.x - 6, cell.min.y + 6 + f.size.box_height}};
  dl->AddRectFilled(cell.min, cell.max, look.fill, 8);
  dl->AddRectFilled(box.min, box.max, kCellBoxFill, 5);
  // "..." marks a cell whose thumbnail is not ready yet.
  if (const Texture* thumb = ready_thumbnail(f.loader, path)) {
    paint_fitted(dl, *thumb, box);
  } else {
    draw_centred_text(dl, box.center(), 12, kCellPendingText, "...");
  }
  draw_centred_text(dl, ImVec2(cell.center().x, (box.max.y + cell.max.y) / 2), f.size.caption_size, look.caption,
                    grid_caption(name, caption_budget(f.size)));
  // The outline is drawn outside the cell's rectangle, so a wider outline does not cover its
  // content.
  outline_outside(dl, cell, 8, look.outline_width, look.outline);
  paint_thumb_badges(dl, box, kCellBadges, is_starred(f.loader.starred_names, path), is_video(path));
}

void show_cell(ImGuiWindow* window, const Rect& cell, CellFrame& f, std::size_t i) {
  // The ID comes from the index inside the child window, so each cell keeps the same ID while the
  // list order holds.
  const RegionResponse r = sense_region(window->GetID(static_cast<int>(i)), cell);
  // Every cell feeds the one FrameDrag, so a drag that starts on a cell scrolls just like one on
  // the background.
  f.drag.add(r, r.drag_step.y);
  // A pending scroll centres the current cell vertically (0.5), but never while the user is
  // dragging.
  if (i == f.index && f.state.scroll_pending && !f.drag.dragging) {
    ImGui::SetScrollFromPosY(window, cell.center().y - window->Pos.y, 0.5f);
  }
  // A click during a drag does not select a cell.
  if (r.clicked && !f.drag.dragging) f.clicked = i;
  const bool hovered = r.hovered && !f.drag.dragging;
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    f.cell_hovered = true;
  }
  // Only what can be seen is painted: a folder of thousands of cells would cost many frames.
  if (!r.visible) return;
  const std::string name = entry_name(f.files[i]);
  // The tooltip shows a 1-based position, e.g. "3 of 40".
  if (r.hovered) entry_tooltip(i + 1, f.files.size(), name, kCellTooltipText);
  paint_cell(window->DrawList, cell, f, i, name, cell_look(i == f.index, r.hovered));
}

// The scroll area's content.
void show_grid_rows(std::size_t columns, CellFrame& f) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float top = origin.y + kRowMargin;
  const std::size_t n = f.files.size();
  if (n == 0) {
    draw_centred_text(window->DrawList, ImVec2(window->InnerRect.GetCenter().x, top + 80 + kMessageTextSize / 2),
                      kMessageTextSize, kGridQuietText, "No images found in this folder");
    return;
  }
  // Rounds up: 10 files in 4 columns need 3 rows.
  const std::size_t rows = (n + columns - 1) / columns;
  // The vertical pitch adds the style's item spacing to kGridGap, while the horizontal pitch adds
  // only kGridGap.
  const float row_pitch = f.size.height + ImGui::GetStyle().ItemSpacing.y + kGridGap;
  for (std::size_t i = 0; i < n; ++i) {
    // Cells are laid out row by row. For example, i = 5 with 4 columns is column 1 of row 1.
    const ImVec2 min(origin.x + kRowMargin + float(i % columns) * f.size.pitch(), top + float(i / columns) * row_pitch);
    show_cell(window, Rect{min, ImVec2(min.x + f.size.width, min.y + f.size.height)}, f, i);
  }
  ImGui::SetCursorScreenPos(origin);
  const float content = kRowMargin + float(rows) * row_pitch;
  // Cells are placed at absolute positions, so this Dummy declares the full content height (margin
  // plus every row) that the scrollbar needs.
  ImGui::Dummy(ImVec2(0, content));
  // The frame's summed drag moves the scroll the opposite way, and only once the content height is
  // known.
  if (f.drag.offset != 0) ImGui::SetScrollY(ImGui::GetScrollY() - f.drag.offset);
  const float scroll = settled_scroll(1, content);
  const Span shown_rows =
      visible_span(kRowMargin, row_pitch, f.size.height, scroll, scroll + window->InnerRect.GetHeight(), rows);
  // Only the visible rows' cells are requested, clipped to n. For example, rows 2 to 5 with 4
  // columns cover items 8 up to 20.
  request_thumbnails(f.loader, f.files, {shown_rows.first * columns, std::min(n, shown_rows.end * columns)}, f.index);
  // A pending scroll is tried for one frame when no drag is active, and is then cleared.
  if (!f.drag.dragging) f.state.scroll_pending = false;
}

}  // namespace

float GridCellSize::pitch() const { return width + kGridGap; }

const GridCellSize& grid_cell_size(GridThumbSize size) {
  const auto i = static_cast<std::size_t>(size);
  // An out-of-range enum value falls back to index 1, the Medium size.
  return kCellSizes[i < std::size(kCellSizes) ? i : 1];
}

std::size_t grid_columns(float width, float pitch) {
  // n columns need n × width + (n − 1) × gap + 2 × kRowMargin pixels, which is the same as n ×
  // pitch ≤ width − 2 × kRowMargin + gap.
  const float fitting = std::floor((width - 2 * kRowMargin + kGridGap) / pitch);
  // At least one column is returned, so the row arithmetic never divides by zero even in a very
  // narrow area.
  return fitting >= 1.0f ? static_cast<std::size_t>(fitting) : 1;
}

std::size_t caption_budget(const GridCellSize& size) {
  // Estimates each character at 0.6 of the font size. For example, width 180 and caption size 12
  // give 180 / 7.2 = 25 characters.
  return static_cast<std::size_t>(size.width / (size.caption_size * 0.6f));
}

std::string grid_caption(std::string_view name, std::size_t max_chars) {
  const std::u32string chars = decode_utf8(name);
  // With a budget under 4, "..." would leave no room for text, so the name is kept whole.
  if (max_chars < 4 || chars.size() <= max_chars) return std::string(name);
  const std::size_t keep = max_chars - 3;
  // Up to 4 of the kept characters come from the end, often the extension. For example, a budget
  // of 10 keeps 7: 3 at the head and 4 at the tail, as in "abc....jpg".
  const std::size_t tail = std::min<std::size_t>(keep, 4);
  const std::size_t head = keep - tail;
  // Byte offsets of the head's end and the tail's start.
  std::size_t head_end = 0, tail_start = 0, seen = 0;
  // Counts characters by their non-continuation UTF-8 bytes, and counts the end position too, so a
  // tail or head that reaches the end finds its offset.
  for (std::size_t b = 0; b <= name.size(); ++b) {
    const bool starts_char = b == name.size() || (static_cast<unsigned char>(name[b]) & 0xC0) != 0x80;
    if (!starts_char) continue;
    if (seen == head) head_end = b;
    if (seen == chars.size() - tail) tail_start = b;
    ++seen;
  }
  return fmt::format("{}...{}", name.substr(0, head_end), name.substr(tail_start));
}

GridViewOutput show_grid_view(const Rect& area, const std::optional<std::filesystem::path>& folder,
                              const std::vector<std::filesystem::path>& files, std::size_t index, ImageLoader& loader,
                              GridViewState& state) {
  GridViewOutput out;
  ImGui::GetWindowDrawList()->AddRectFilled(area.min, area.max, kViewerBackground);
  // The header is drawn over the background and before the cell child window.
  out.back_requested = show_header(area, folder, files.size(), state);

  const Rect body{{area.min.x, area.min.y + kHeaderHeight + 1}, area.max};
  const GridCellSize& size = grid_cell_size(state.thumb_size);
  const std::size_t columns = grid_columns(body.width(), size.pitch());
  FrameDrag drag;
  CellFrame cells{files, index, size, loader, state, drag, out.clicked_index};

  ImGui::SetCursorScreenPos(body.min);
  // Zero padding is pushed only for BeginChild, which reads it when the child begins, so the style
  // is popped straight after.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##grid cells", ImVec2(std::max(body.width(), 1.0f), std::max(body.height(), 1.0f)), false);
  ImGui::PopStyleVar();
  // The background's drag is added first, then each cell adds its own, so a drag anywhere in the
  // body scrolls.
  const RegionResponse background = sense_region(ImGui::GetID("##grid body"), body, true);
  drag.add(background, background.drag_step.y);
  show_grid_rows(columns, cells);
  // Read before EndChild, while the child is still the current window.
  const bool body_hovered =
      ImGui::IsWindowHovered() && ImGui::GetCurrentWindow()->InnerClipRect.Contains(ImGui::GetIO().MousePos);
  ImGui::EndChild();

  // Dragging shows the grabbing cursor and drops any pending scroll, so the drag is not
  // overridden.
  if (drag.dragging) {
    ImGui::SetMouseCursor(kCursorGrabbingHand);
    state.scroll_pending = false;
  } else if (body_hovered && !cells.cell_hovered && !out.clicked_index) {
    ImGui::SetMouseCursor(kCursorOpenHand);
  }
  return out;
}

}  // namespace kavlo
