// Matching names against the starred set and picking the starred subset of a listing.
#include "starred_names.h"

#include "folder_scan.h"
#include "path_identity.h"

namespace kavlo {

bool is_starred(const StarredNames& names, const std::filesystem::path& path) {
  const auto name = file_name_text(path);
  // A path whose file name has no text form is never starred, and set_starred ignores it.
  return name && names.contains(*name);
}

void set_starred(StarredNames& names, const std::filesystem::path& path, bool starred) {
  const auto name = file_name_text(path);
  if (!name) return;
  if (starred)
    names.insert(*name);
  else
    names.erase(*name);
}

std::pair<std::vector<std::filesystem::path>, std::size_t> filter_starred_entries(
    const std::vector<std::filesystem::path>& list, const StarredNames& names,
    const std::optional<std::filesystem::path>& current) {
  std::vector<std::filesystem::path> subset;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!is_starred(names, list[i])) continue;
    subset.push_back(list[i]);
    positions.push_back(i);
  }
  // With nothing starred, the subset is empty and the returned index 0 points at no entry.
  if (subset.empty()) return {std::move(subset), 0};
  // If there is no current file, or it is not in the list, distances are measured from position 0,
  // so the first starred entry is picked.
  const std::size_t target = current ? index_of_file(list, *current).value_or(0) : 0;
  std::size_t best = 0;
  for (std::size_t k = 1; k < positions.size(); ++k) {
    auto distance = [&](std::size_t p) { return p > target ? p - target : target - p; };
    // Strict less keeps the earlier entry on a tie. With starred entries at positions 2 and 6 and
    // the current file at 4, both lie 2 away, so best stays 0, which is position 2.
    if (distance(positions[k]) < distance(positions[best])) best = k;
  }
  return {std::move(subset), best};
}

}  // namespace kavlo
