#pragma once
// The per-folder settings file ".kavlu.conf" and the view types the whole application shares.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kavlo {

inline constexpr std::string_view kFolderConfigName = ".kavlu.conf";

enum class ViewMode : uint8_t { Normal = 0, Maximized = 1, Grid = 2 };
enum class SortBy : uint8_t { Filename = 0, CreationDate = 1 };
enum class SortOrder : uint8_t { Ascending = 0, Descending = 1 };
enum class GridThumbSize : uint8_t { Small = 0, Medium = 1, Large = 2, ExtraLarge = 3 };

// The word each value is written as: its name ("Normal", "CreationDate", "ExtraLarge", ...).
std::string_view to_word(ViewMode mode);
std::string_view to_word(SortBy sort_by);
std::string_view to_word(SortOrder order);
std::string_view to_word(GridThumbSize size);

// Zoom and pan of one file; the defaults are the viewer's default view.
struct ViewState {
  float zoom = 1.0f;
  float pan_x = 0.0f;
  float pan_y = 0.0f;
  bool fit = true;

  bool operator==(const ViewState&) const = default;
};

// One folder's settings. The maps and the set are keyed by file name (not path), exactly.
struct FolderConfig {
  std::optional<std::string> last_opened_file;
  std::map<std::string, ViewState> view_states;
  std::map<std::string, int32_t> rotations;  // unsaved rotation in degrees, any value
  std::set<std::string> starred;
  uint64_t last_index = 0;
  SortBy sort_by = SortBy::Filename;
  SortOrder sort_order = SortOrder::Ascending;
  bool fit_to_window = false;
  bool filter_starred = false;
  ViewMode view_mode = ViewMode::Normal;
  GridThumbSize grid_thumb_size = GridThumbSize::Medium;

  bool operator==(const FolderConfig&) const = default;
};

// The settings a text gives, or none when not a single line of it is usable.
std::optional<FolderConfig> parse_folder_config(std::string_view text);

// The text of the settings file.
std::string serialize_folder_config(const FolderConfig& config);

// The settings stored in the folder, or none when there are no usable ones.
std::optional<FolderConfig> load_folder_config(const std::filesystem::path& folder);

// Writes the folder's settings file (the folder must exist and be writable).
[[nodiscard]] std::expected<void, std::string> save_folder_config(const std::filesystem::path& folder,
                                                                  const FolderConfig& config);

}  // namespace kavlo
