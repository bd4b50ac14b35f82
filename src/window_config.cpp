/*
 * Loads, saves and fits the window's geometry. Loading tries the registry first, where each number
 * may be a DWORD or decimal text under a long or a short name, and otherwise parses the key =
 * value file beside the executable. Both routes end in complete, which requires all four numbers
 * and a size of at least 200. Saving writes the file and, when that succeeds, tries to delete the
 * registry values, so the registry only holds a geometry newer than the file; when the file cannot
 * be written or has no path, the registry is written instead. clamp_to_monitor cuts the size to a
 * monitor's work area and moves or centres the window onto it.
 */
#include "window_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "base/ascii.h"
#include "base/config_text.h"
#include "base/program_file.h"

namespace kavlo {
namespace fs = std::filesystem;
using config_text::parse_decimal;
using config_text::trim;

namespace {

constexpr uint32_t kMinimumSize = 200;

std::optional<WindowConfig> complete(std::optional<int32_t> x, std::optional<int32_t> y, std::optional<uint32_t> width,
                                     std::optional<uint32_t> height) {
  // Any missing number, or a width or height below 200, rejects the whole geometry.
  if (!x || !y || !width || !height || *width < kMinimumSize || *height < kMinimumSize) return std::nullopt;
  return WindowConfig{*x, *y, *width, *height};
}

// ---- Registry ----

template <class T>
std::optional<T> read_registry_number(const registry::Key& key, std::string_view name) {
  // Used with both int32_t and uint32_t, so a negative position stored as a DWORD comes back
  // negative.
  const auto value = registry::query_value(key, name);
  if (!value) return std::nullopt;
  const auto& data = value->data;
  if (data.size() == 4 &&
      (value->type == registry::ValueType::Dword || value->type == registry::ValueType::DwordBigEndian)) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      // A Dword is little-endian, so it is read from its last byte first. Example: the bytes 20 03
      // 00 00 give 0x320, which is 800.
      const int at = value->type == registry::ValueType::Dword ? 3 - i : i;
      bits = (bits << 8) | data[at];
    }
    // Example: 0xFFFFFFFF read as int32_t gives -1.
    return static_cast<T>(bits);  // signed: the bits as two's complement
  }
  std::optional<std::string> text;
  if (value->type == registry::ValueType::Sz || value->type == registry::ValueType::ExpandSz) {
    text = registry::sz_text(data);
  } else if (value->type == registry::ValueType::MultiSz) {
    // A multi-string is joined with newlines before it is trimmed and parsed.
    if (const auto strings = registry::multi_sz_texts(data)) text = fmt::format("{}", fmt::join(*strings, "\n"));
  }
  if (!text) return std::nullopt;
  return parse_decimal<T>(trim(*text));
}

std::optional<WindowConfig> read_registry_geometry(const registry::Key& key) {
  // For each number the long name is tried before the short one, and the search stops at the first
  // number missing under both.
  auto x = read_registry_i32(key, "window_x");
  if (!x) x = read_registry_i32(key, "x");
  if (!x) return std::nullopt;
  auto y = read_registry_i32(key, "window_y");
  if (!y) y = read_registry_i32(key, "y");
  if (!y) return std::nullopt;
  auto width = read_registry_u32(key, "window_width");
  if (!width) width = read_registry_u32(key, "width");
  if (!width) return std::nullopt;
  auto height = read_registry_u32(key, "window_height");
  if (!height) height = read_registry_u32(key, "height");
  return complete(x, y, width, height);
}

// Takes an older geometry out of the registry once the file holds a newer one; best effort.
void forget_window_registry() {
  // Each delete result and the result of the grouped write are ignored, so a failure leaves stale
  // values that a later load would prefer over the file.
  auto key = registry::open_key(registry::Key::current_user(), kWindowRegistryKey);
  if (!key) return;
  const auto removed = registry::in_one_write([&key] {
    for (const char* name : {"window_x", "window_y", "window_width", "window_height", "x", "y", "width", "height"})
      (void)registry::delete_value(*key, name);
  });
  (void)removed;
  registry::close_key(*key);
}

// ---- Fitting ----

constexpr monitors::Rect kFallbackArea{0, 0, 1920, 1040};
constexpr int64_t kMinimumAreaWidth = 300;
constexpr int64_t kMinimumAreaHeight = 200;
constexpr int64_t kMinimumOverlapX = 100;
constexpr int64_t kMinimumOverlapY = 60;

int32_t saturate(int64_t value) {
  // Clamps to the int32_t range, so a right edge of 2147483000 + 900 becomes 2147483647.
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Moves [start, start + size) left of `end`, then right of `begin`: a span longer than the area
// ends at its beginning.
int64_t shift_into(int64_t start, int64_t size, int64_t begin, int64_t end) {
  // Example: start 1800, size 300 and area [0, 1920) give 1620. With size 2000, the start becomes
  // -80 and then 0, so the span begins at the area's start.
  if (start + size > end) start = end - size;
  return std::max(start, begin);
}

}  // namespace

std::optional<fs::path> window_config_path() {
  const auto executable = program_file();
  // With no known program path, loading reads the registry only and saving goes straight to the
  // registry.
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return executable->parent_path() / kWindowConfigName;
}

std::optional<WindowConfig> load_window_config() { return load_window_chain(window_config_path()); }

// The registry holds a geometry only while it is newer than the file (a save that reached the
// file takes it away), so it comes first: a file the program can no longer write, such as an old
// one in an installed program's folder, never hides where the window was last.
std::optional<WindowConfig> load_window_chain(const std::optional<fs::path>& path) {
  if (auto config = load_window_registry()) return config;
  if (!path) return std::nullopt;
  const auto text = config_text::read_text_file(*path);
  if (!text) return std::nullopt;
  return parse_window_config(*text);
}

std::optional<WindowConfig> parse_window_config(std::string_view text) {
  std::optional<int32_t> x, y;
  std::optional<uint32_t> width, height;
  for (std::string_view line : config_text::split_lines(text)) {
    line = trim(line);
    // Blank lines, comment lines starting with # or ; and section headers such as [window] are
    // skipped.
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // Keys are case-insensitive and may be long, short or single-letter. A later line for the same
    // key replaces the earlier value, even when the later value fails to parse.
    const std::string key = ascii_lower(trim(line.substr(0, equals)));
    const std::string_view value = trim(line.substr(equals + 1));
    if (key == "x" || key == "window_x") {
      x = parse_decimal<int32_t>(value);
    } else if (key == "y" || key == "window_y") {
      y = parse_decimal<int32_t>(value);
    } else if (key == "w" || key == "width" || key == "window_width") {
      width = parse_decimal<uint32_t>(value);
    } else if (key == "h" || key == "height" || key == "window_height") {
      height = parse_decimal<uint32_t>(value);
    }
  }
  return complete(x, y, width, height);
}

std::optional<WindowConfig> load_window_registry() {
  auto key = registry::open_key(registry::Key::current_user(), kWindowRegistryKey);
  // Without the key there is no registry geometry, and loading moves on to the file.
  if (!key) return std::nullopt;
  auto config = read_registry_geometry(*key);
  registry::close_key(*key);
  return config;
}

std::optional<int32_t> read_registry_i32(const registry::Key& key, std::string_view name) {
  return read_registry_number<int32_t>(key, name);
}

std::optional<uint32_t> read_registry_u32(const registry::Key& key, std::string_view name) {
  return read_registry_number<uint32_t>(key, name);
}

std::expected<void, std::string> save_window_text(const WindowConfig& config, const std::optional<fs::path>& path) {
  // This message is used only when there is no path, and it is combined with the registry's error
  // when the fallback also fails.
  std::string file_failure = "no file beside the program";
  if (path) {
    const std::string text =
        fmt::format("# Kavlo window configuration\n[window]\nx = {}\ny = {}\nwidth = {}\nheight = {}\n", config.x,
                    config.y, config.width, config.height);
    auto written = config_text::write_text_file(*path, text);
    if (written) {
      // Removing the registry values after a successful file write keeps the registry from holding
      // an older geometry than the file.
      forget_window_registry();
      return {};
    }
    file_failure = std::move(written.error());
  }
  auto stored = save_window_registry(config);
  if (!stored) return std::unexpected(fmt::format("{}; {}", file_failure, stored.error()));
  return {};
}

std::expected<void, std::string> save_window_registry(const WindowConfig& config) {
  auto key = registry::create_key(registry::Key::current_user(), kWindowRegistryKey);
  if (!key)
    return std::unexpected(fmt::format("Failed to create registry key {}: {}", kWindowRegistryKey, key.error()));
  const std::pair<std::string_view, uint32_t> values[] = {
      {"window_x", static_cast<uint32_t>(config.x)},
      {"window_y", static_cast<uint32_t>(config.y)},
      {"window_width", config.width},
      {"window_height", config.height},
  };
  std::expected<void, std::string> result;
  for (const auto& [name, bits] : values) {
    const auto written = registry::set_value(*key, name, registry::ValueType::Dword, registry::dword_data(bits));
    if (!written) {
      result = std::unexpected(fmt::format("Failed to write {}: {}", name, written.error()));
      // Stops at the first failed write; the values already written stay in the registry.
      break;
    }
  }
  registry::close_key(*key);
  return result;
}

WindowConfig clamp_to_monitor(const WindowConfig& config) {
  return clamp_to_monitor(config, monitors::list_monitors());
}

WindowConfig clamp_to_monitor(const WindowConfig& config, std::span<const monitors::Monitor> list) {
  const int64_t x = config.x, y = config.y;
  // The rectangle's right and bottom edges saturate, so a huge width cannot wrap around into a
  // window that looks nearby.
  const monitors::Rect rect{config.x, config.y, saturate(x + config.width), saturate(y + config.height)};
  const auto index = monitors::monitor_from_rect(list, rect, monitors::Fallback::Primary);
  const monitors::Rect area = index ? list[*index].work_area : kFallbackArea;

  // The usable area is treated as at least 300 x 200, even on a smaller work area.
  const int64_t available_w = std::max<int64_t>(int64_t{area.right} - area.left, kMinimumAreaWidth);
  const int64_t available_h = std::max<int64_t>(int64_t{area.bottom} - area.top, kMinimumAreaHeight);
  const int64_t w = std::min<int64_t>(config.width, available_w);
  const int64_t h = std::min<int64_t>(config.height, available_h);
  // 64-bit sums and differences: nothing here can overflow, so a far-away window never counts
  // as overlapping.
  const int64_t overlap_x = std::min<int64_t>(area.right, x + w) - std::max<int64_t>(area.left, x);
  const int64_t overlap_y = std::min<int64_t>(area.bottom, y + h) - std::max<int64_t>(area.top, y);

  int64_t new_x, new_y;
  // A window showing less than 100 x 60 of itself on the area is centred. Example: a 900 x 600
  // window on a 1920 x 1040 area at the origin goes to (510, 220).
  if (overlap_x < kMinimumOverlapX || overlap_y < kMinimumOverlapY) {
    new_x = area.left + (available_w - w) / 2;
    new_y = area.top + (available_h - h) / 2;
  } else {
    // Otherwise the window is shifted only as far as needed to lie inside the area.
    new_x = shift_into(x, w, area.left, area.right);
    new_y = shift_into(y, h, area.top, area.bottom);
  }
  return WindowConfig{saturate(new_x), saturate(new_y), static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

}  // namespace kavlo
