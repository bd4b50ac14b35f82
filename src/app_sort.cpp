// Sorting, remembered view states and saving the folder state.
#include "app.h"

namespace kavlo {

std::pair<SortBy, bool> next_sort_in_cycle(SortBy key, bool descending) {
  const bool by_date = descending != (key == SortBy::CreationDate);
  return {by_date ? SortBy::CreationDate : SortBy::Filename, !descending};
}

}  // namespace kavlo
