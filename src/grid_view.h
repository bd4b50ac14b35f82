#pragma once
// The thumbnail grid: the record through which the grid and the application core talk, the
// screen with its header and the cells.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_config.h"
#include "image_loader.h"
#include "platform/shell.h"

namespace kavlo {

struct GridViewState {
  bool scroll_pending = true;
  SortBy sort_by_shown = SortBy::Filename;
  bool descending_shown = false;
  bool filter_shown = false;
  bool filter_toggle_requested = false;
  std::optional<SortBy> sort_requested;
  bool descending_requested = false;
  GridThumbSize thumb_size = GridThumbSize::Medium;
};

struct GridViewOutput {
  std::optional<std::size_t> clicked_index;
  bool back_requested = false;
};

// One row of the cell size table, in points.
struct GridCellSize {
  float width;
  float height;
  float box_height;  // the thumbnail box
  float caption_size;
  float pitch() const;  // width and the gap between cells
};

inline constexpr float kGridGap = 12.0f;

const GridCellSize& grid_cell_size(GridThumbSize size);
// Columns that fit a body `width` points wide, at least one.
std::size_t grid_columns(float width, float pitch);
// How many characters of a caption fit a cell, from an average glyph width of 0.6 of the size.
std::size_t caption_budget(const GridCellSize& size);
// The name, or its first and last characters around "..." when it has more than `max_chars`.
std::string grid_caption(std::string_view name, std::size_t max_chars);

// The whole grid screen in `area`: header, cells of `files` (the current one is `index`) with their
// thumbnails asked of `loader`. The header's requests are left in `state`.
GridViewOutput show_grid_view(const Rect& area, const std::optional<std::filesystem::path>& folder,
                              const std::vector<std::filesystem::path>& files, std::size_t index, ImageLoader& loader,
                              GridViewState& state);

}  // namespace kavlo
