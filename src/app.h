#pragma once
// The application state, its operations and the per-frame update.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "channel.h"
#include "folder_config.h"
#include "grid_view.h"
#include "image_loader.h"
#include "viewer.h"
#include "window_config.h"

namespace kavlo {

// ---- Requests of one frame ----

enum class AppAction : uint8_t {
  None = 0,
  Next = 1,
  Previous = 2,
  First = 3,
  Last = 4,
  ToggleFullscreen = 5,
  Back = 6,
  ToggleGrid = 7,
  OpenFile = 8,
  OpenFolder = 9,
  RegisterFileTypes = 10,
  RotateClockwise = 11,
  RotateCounterClockwise = 12,
  FlipVideo = 13,
  SaveOrientation = 14,
  FitToScreen = 15,
  ActualSize = 16,
  ZoomIn = 17,
  ZoomOut = 18,
  ToggleFitToWindow = 19,
  CycleSort = 20,
  ReverseSort = 21,
  SetSort = 22,
  ToggleStar = 23,
  ToggleStarredFilter = 24,
  Quit = 25,
  Delete = 26,
};

// One command per frame. arg_a: SetSort's key, Delete's "permanently", a key's Shift flag;
// arg_b: SetSort's "descending"; repeat: how far Next and Previous move.
struct ActionRequest {
  AppAction action = AppAction::None;
  uint8_t arg_a = 0;
  uint8_t arg_b = 0;
  uint64_t repeat = 1;

  bool operator==(const ActionRequest&) const = default;
};

// ---- Start-up ----

// The one message of the start-up loader.
struct EarlyLoadResult {
  std::filesystem::path path;
  std::expected<LoadedImage, std::string> result;
};

// The path to open among the arguments after the program's own path: the first that does not
// begin with "-" and names something existing once surrounding double quotes (and, failing
// that, trailing backslashes) are removed.
std::optional<std::filesystem::path> choose_start_path(const std::vector<std::string>& args);

// Whether the window starts full screen: a regular file, or a folder saved in that view.
bool wants_fullscreen_start(const std::optional<std::filesystem::path>& path);

// ---- Pure helpers ----

using StarredNames = std::set<std::string>;

// The file name of a path when it has one and it is valid UTF-8.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// Equal ignoring ASCII letter case (same byte length, A-Z folded to a-z).
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Whether the file is played as a video (extension mp4 or mov, any case).
bool is_video(const std::filesystem::path& path);

// Positions to prefetch around index i of n files: +1, -1, +2, -2, wrapped, without repeats.
std::vector<std::size_t> prefetch_order(std::size_t i, std::size_t n);

bool is_starred(const StarredNames& names, const std::filesystem::path& path);
// Keeps at most one entry per case-insensitive name, spelled as in `path`.
void set_starred(StarredNames& names, const std::filesystem::path& path, bool starred);
// The starred subset of `list` and the position in it of the entry nearest to `current`.
std::pair<std::vector<std::filesystem::path>, std::size_t> filter_starred_entries(
    const std::vector<std::filesystem::path>& list, const StarredNames& names,
    const std::optional<std::filesystem::path>& current);

// The sort after (key, descending) in the cycle name up, name down, date up, date down.
std::pair<SortBy, bool> next_sort_in_cycle(SortBy key, bool descending);

}  // namespace kavlo
