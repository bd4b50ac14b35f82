#pragma once
// The thumbnail grid: the record through which the grid and the application core talk.
#include <optional>

#include "folder_config.h"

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

}  // namespace kavlo
