#pragma once
// The saved window geometry: "kavlo.conf" beside the executable, with the registry key
// "Software\kavlo" as fallback, and the fitting of a geometry onto a monitor's work area.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/monitors.h"
#include "platform/registry.h"

namespace kavlo {

inline constexpr std::string_view kWindowConfigName = "kavlo.conf";
inline constexpr std::string_view kWindowRegistryKey = "Software\\kavlo";

// Outer position and inner size of the window.
struct WindowConfig {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  bool operator==(const WindowConfig&) const = default;
};

// "kavlo.conf" in the folder of the running executable; none when that cannot be determined.
std::optional<std::filesystem::path> window_config_path();

// The saved geometry: from the registry when it holds one (it is then newer than the file, see
// save_window_text), else from the file.
std::optional<WindowConfig> load_window_config();
// The same with the file's path given (none: the registry only).
std::optional<WindowConfig> load_window_chain(const std::optional<std::filesystem::path>& path);

// The geometry a text gives: all four numbers, and a size of at least 200 x 200.
std::optional<WindowConfig> parse_window_config(std::string_view text);

// The geometry stored under the registry key.
std::optional<WindowConfig> load_window_registry();
// A number stored under `name` as a DWORD (either byte order) or as decimal text.
std::optional<int32_t> read_registry_i32(const registry::Key& key, std::string_view name);
std::optional<uint32_t> read_registry_u32(const registry::Key& key, std::string_view name);

// Writes the file at `path`, or the registry when there is no path or the write fails; the error
// says why neither was written. A file written takes the registry's geometry away, so that the
// registry never holds an older one than the file.
[[nodiscard]] std::expected<void, std::string> save_window_text(const WindowConfig& config,
                                                                const std::optional<std::filesystem::path>& path);
// Writes the four registry values.
[[nodiscard]] std::expected<void, std::string> save_window_registry(const WindowConfig& config);

// The geometry moved and cut to lie on the work area of the monitor it is mostly on (or of the
// primary monitor when it is on none).
WindowConfig clamp_to_monitor(const WindowConfig& config);
WindowConfig clamp_to_monitor(const WindowConfig& config, std::span<const monitors::Monitor> monitors);

}  // namespace kavlo
