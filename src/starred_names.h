#pragma once
// The set of starred file names and the subset of a listing it stars.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kavlo {

using StarredNames = std::set<std::string>;

// Stars are kept by exact file name: names differing in letter case are other files.
bool is_starred(const StarredNames& names, const std::filesystem::path& path);
void set_starred(StarredNames& names, const std::filesystem::path& path, bool starred);
// The starred subset of `list` and the position in it of the entry nearest to `current`.
std::pair<std::vector<std::filesystem::path>, std::size_t> filter_starred_entries(
    const std::vector<std::filesystem::path>& list, const StarredNames& names,
    const std::optional<std::filesystem::path>& current);

}  // namespace kavlo
