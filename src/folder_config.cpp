/*
 * Reads and writes one folder's settings as sectioned text. parse_folder_config walks trimmed
 * lines, tracks the current [section] and hands each line to that section's reader, which fills a
 * FolderConfig. serialize_folder_config writes the same sections back in a fixed order. Enum
 * values are written by to_word and read back case-insensitively through the *_from helpers, which
 * fall back to a default for any unknown word. Zoom floats go through float_from and float_text,
 * so infinities and out-of-range numbers are kept as values rather than rejected. load and save
 * join the folder with kFolderConfigName and leave file access to config_text.
 */
#include "folder_config.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/config_text.h"
#include "thumb_cache.h"

namespace kavlo {
namespace fs = std::filesystem;
using config_text::parse_decimal;
using config_text::trim;

// Normal and any value outside the listed enumerators both leave the switch and reach the final
// return.
std::string_view to_word(ViewMode mode) {
  switch (mode) {
    case ViewMode::Maximized:
      return "Maximized";
    case ViewMode::Grid:
      return "Grid";
    case ViewMode::Normal:
      break;
  }
  return "Normal";
}

// Every value other than CreationDate writes "Filename"; the SortOrder writer below treats
// everything but Descending the same way.
std::string_view to_word(SortBy sort_by) { return sort_by == SortBy::CreationDate ? "CreationDate" : "Filename"; }

std::string_view to_word(SortOrder order) { return order == SortOrder::Descending ? "Descending" : "Ascending"; }

// Medium and any out-of-range value reach the final return.
std::string_view to_word(GridThumbSize size) {
  switch (size) {
    case GridThumbSize::Small:
      return "Small";
    case GridThumbSize::Large:
      return "Large";
    case GridThumbSize::ExtraLarge:
      return "ExtraLarge";
    case GridThumbSize::Medium:
      break;
  }
  return "Medium";
}

namespace {

// ---- Values ----

ViewMode view_mode_from(std::string_view lower) {
  // The caller passes lower-cased text. Any unknown word, empty included, gives Normal rather than
  // failing, so a view_mode line always counts as read.
  if (lower == "grid") return ViewMode::Grid;
  // A file saying "fullscreen" reads as Maximized and is written back as "Maximized".
  if (lower == "fullscreen" || lower == "maximized") return ViewMode::Maximized;
  return ViewMode::Normal;
}

SortBy sort_by_from(std::string_view lower) {
  return lower == "date" || lower == "created" || lower == "creationdate" ? SortBy::CreationDate : SortBy::Filename;
}

SortOrder sort_order_from(std::string_view lower) {
  return lower == "desc" || lower == "descending" ? SortOrder::Descending : SortOrder::Ascending;
}

// Short letters and full names are both accepted; to_word writes the full names, e.g.
// "ExtraLarge", which lower-cases to "extralarge".
GridThumbSize grid_thumb_size_from(std::string_view lower) {
  if (lower == "s" || lower == "small") return GridThumbSize::Small;
  if (lower == "l" || lower == "large") return GridThumbSize::Large;
  if (lower == "xl" || lower == "extralarge") return GridThumbSize::ExtraLarge;
  return GridThumbSize::Medium;
}

// Case-sensitive, unlike the enum readers: "True" gives none and makes its whole line unusable.
// fmt writes bools as "true" and "false", which this accepts.
std::optional<bool> bool_from(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Whether an unsigned decimal number (digits, optional fraction and exponent) that float cannot
// hold is too large for it; otherwise it is too small.
bool beyond_float_max(std::string_view number) {
  // Reached only after from_chars reported out of range, on unsigned text. If the exponent itself
  // overflows int64_t, its sign decides: positive means too large, negative means too small.
  const auto e = number.find_first_of("eE");
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view text = number.substr(e + 1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exponent);
    if (error == std::errc::result_out_of_range) return text.front() != '-';
  }
  const std::string_view mantissa = number.substr(0, e);
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  // lead is the first non-zero digit and point is the position of '.', or the mantissa length when
  // there is none. For example, "123.4" gives point 3, lead 0 and k 2, and "0.005" gives point 1,
  // lead 4 and k -3.
  const auto lead = mantissa.find_first_of("123456789");
  // The leading digit stands for 10^k.
  const int64_t k =
      lead < point ? static_cast<int64_t>(point - lead) - 1 : static_cast<int64_t>(point) - static_cast<int64_t>(lead);
  // The value lies in [10^(k+e), 10^(k+e+1)), so a positive k+e means at least 10, and an
  // out-of-range result can then only be an overflow. For example, "5e39" gives 39 > 0, which is
  // too large, while "0.0001e-45" gives -45 > 4, which is false, so too small.
  return exponent > -k;  // k + exponent > 0, which could overflow
}

// A 32-bit float in the usual decimal syntax, or inf, infinity or nan in any letter case.
// Numbers beyond its range read as infinity or zero.
std::optional<float> float_from(std::string_view text) {
  // The sign is removed first so that "-inf" and "-nan" are recognised and the rest sees an
  // unsigned number. Negation comes last, so a tiny negative number becomes -0.0f.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  float value = 0;
  const std::string lower = ascii_lower(text);
  if (lower == "inf" || lower == "infinity") {
    value = std::numeric_limits<float>::infinity();
  } else if (lower == "nan") {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    // from_chars itself accepts a '-' and the words inf and nan. Requiring a digit or a point here
    // rejects a second sign such as "--1", which would otherwise flip twice into 1.
    if (text.empty() || !(text.front() == '.' || (text.front() >= '0' && text.front() <= '9'))) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text such as "1.5x" rejects the whole value.
    if (end != text.data() + text.size()) return std::nullopt;
    // After out_of_range, from_chars leaves value unchanged, so the result is chosen from the
    // digits instead.
    if (error == std::errc::result_out_of_range)
      value = beyond_float_max(text) ? std::numeric_limits<float>::infinity() : 0.0f;
    else if (error != std::errc())
      return std::nullopt;
  }
  return negative ? -value : value;
}

// The shortest digits that read back as the same float, written out positionally: never with an
// exponent, and no point for an integral value (3e10 is 30000000000, 1e-7 is 0.0000001).
std::string float_text(float value) {
  // The NaN sign is dropped. "NaN" reads back through the lower-case check in float_from.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  // Scientific format without a precision gives the shortest digits that round-trip. For example,
  // 1234.5f becomes "1.2345e+03", which fits the 32-byte buffer with room to spare.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const auto e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  std::string text;
  if (mantissa.front() == '-') {
    text = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  // The point is dropped so that "1.2345" becomes "12345".
  for (const char c : mantissa)
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // digits = d0 d1 d2 ... standing for d0.d1d2... x 10^exponent
  if (exponent < 0) {
    // Negative exponent: for digits "15" and exponent -3, two zeros follow "0.", giving "0.0015".
    text += "0.";
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    // The digits reach the point, so zeros pad an integral value. For example, "3" with exponent
    // 10 gets ten zeros.
    text += digits;
    text.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    // The point falls inside the digits. For example, "12345" with exponent 3 gives "1234.5".
    text += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    text += '.';
    text += digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return text;
}

// ---- Reading ----

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

enum class At { First, Last };

// Splits at the first or the last "=" and trims both sides; none without "=".
std::optional<KeyValue> split(std::string_view line, At which) {
  // Folder lines split at the first "=", so a last_opened_file value may hold "=". The other
  // sections split at the last "=", so their names may hold "=".
  const auto at = which == At::Last ? line.rfind('=') : line.find('=');
  if (at == std::string_view::npos) return std::nullopt;
  return KeyValue{trim(line.substr(0, at)), trim(line.substr(at + 1))};
}

// Returns whether the line was used. Unknown keys, bad numbers and bad bools return false, while
// enum words never fail. Keys are case-insensitive.
[[nodiscard]] bool read_folder_line(std::string_view line, FolderConfig& config) {
  const auto pair = split(line, At::First);
  if (!pair) return false;
  const std::string key = ascii_lower(pair->key);
  const std::string_view value = pair->value;
  if (key == "view_mode") {
    config.view_mode = view_mode_from(ascii_lower(value));
  } else if (key == "sort_by") {
    config.sort_by = sort_by_from(ascii_lower(value));
  } else if (key == "sort_order") {
    config.sort_order = sort_order_from(ascii_lower(value));
  } else if (key == "grid_thumb_size") {
    config.grid_thumb_size = grid_thumb_size_from(ascii_lower(value));
  } else if (key == "last_index") {
    const auto index = parse_decimal<uint64_t>(value);
    if (!index) return false;
    config.last_index = *index;
  } else if (key == "fit_to_window" || key == "filter_starred") {
    const auto flag = bool_from(value);
    if (!flag) return false;
    (key == "fit_to_window" ? config.fit_to_window : config.filter_starred) = *flag;
  } else if (key == "last_opened_file") {
    // An empty value leaves the field as it was. A later duplicate line overwrites an earlier one.
    if (!value.empty()) config.last_opened_file = std::string(value);
  } else {
    return false;
  }
  return true;
}

// A line is either a bare name or name = value. A value of "false", in any case, makes the line
// unused; any other value stars the name. For example, "x=1.jpg = true" splits at its last "="
// into the name "x=1.jpg".
[[nodiscard]] bool read_starred_line(std::string_view line, FolderConfig& config) {
  std::string_view name = line;
  if (const auto pair = split(line, At::Last)) {
    if (ascii_lower(pair->value) == "false") return false;
    name = pair->key;
  }
  if (name.empty()) return false;
  // The set ignores a name that is already starred.
  config.starred.emplace(name);
  return true;
}

[[nodiscard]] bool read_zoom_line(std::string_view line, FolderConfig& config) {
  const auto pair = split(line, At::Last);
  if (!pair || pair->key.empty()) return false;
  std::vector<std::string_view> parts;
  // Splits at every comma, so "1,2,3" gives three parts and a trailing comma gives an empty fifth
  // part; both are rejected below.
  for (std::string_view rest = pair->value;;) {
    const auto comma = rest.find(',');
    parts.push_back(trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (parts.size() != 4) return false;
  const auto zoom = float_from(parts[0]), pan_x = float_from(parts[1]), pan_y = float_from(parts[2]);
  const auto fit = bool_from(parts[3]);
  if (!zoom || !pan_x || !pan_y || !fit) return false;
  // A later line for the same name replaces the earlier one.
  config.view_states.insert_or_assign(std::string(pair->key), ViewState{*zoom, *pan_x, *pan_y, *fit});
  return true;
}

[[nodiscard]] bool read_rotation_line(std::string_view line, FolderConfig& config) {
  const auto pair = split(line, At::Last);
  if (!pair || pair->key.empty()) return false;
  // Any int32_t is kept as it is, with no reduction modulo 360.
  const auto degrees = parse_decimal<int32_t>(pair->value);
  if (!degrees) return false;
  config.rotations.insert_or_assign(std::string(pair->key), *degrees);
  return true;
}

// ---- Writing ----

// A name holding a line feed would break the file into other lines; such entries are not written.
bool writable(std::string_view name) { return name.find('\n') == std::string_view::npos; }

}  // namespace

std::optional<FolderConfig> parse_folder_config(std::string_view text) {
  FolderConfig config;
  std::string_view section;
  bool taken = false;
  // taken becomes true once any line of a known section is used. Lines before the first header
  // count as [folder].
  for (std::string_view line : config_text::split_lines(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Section names are case-sensitive. Lines under an unknown header are skipped until the next
    // header, and "[]" gives an empty name, which counts as [folder].
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    if (section.empty() || section == "folder") {
      taken |= read_folder_line(line, config);
    } else if (section == "starred") {
      taken |= read_starred_line(line, config);
    } else if (section == "zoom") {
      taken |= read_zoom_line(line, config);
    } else if (section == "rotation") {
      taken |= read_rotation_line(line, config);
    }
  }
  // A text holding only comments, unknown keys or unusable lines gives none, so a caller can tell
  // it apart from one that gives defaults.
  if (!taken) return std::nullopt;
  return config;
}

std::string serialize_folder_config(const FolderConfig& config) {
  std::string text;
  auto out = std::back_inserter(text);
  text += "# Kavlo folder state configuration\n[folder]\n";
  fmt::format_to(out, "view_mode = {}\n", to_word(config.view_mode));
  // When the name is absent or holds a line feed, the line is omitted and a reader leaves the
  // field unset.
  if (config.last_opened_file && writable(*config.last_opened_file))
    fmt::format_to(out, "last_opened_file = {}\n", *config.last_opened_file);
  fmt::format_to(out, "last_index = {}\n", config.last_index);
  fmt::format_to(out, "sort_by = {}\n", to_word(config.sort_by));
  fmt::format_to(out, "sort_order = {}\n", to_word(config.sort_order));
  fmt::format_to(out, "grid_thumb_size = {}\n", to_word(config.grid_thumb_size));
  fmt::format_to(out, "fit_to_window = {}\n", config.fit_to_window);
  fmt::format_to(out, "filter_starred = {}\n", config.filter_starred);

  // std::string orders by unsigned bytes, so the maps and the set already hold the written order.
  if (!config.starred.empty()) {
    text += "\n[starred]\n";
    for (const auto& name : config.starred) {
      if (!writable(name)) continue;
      // The reader splits starred lines at their last "=": a name holding one needs a value.
      text += name;
      // A name without "=" is written bare, the shorter form the reader also accepts.
      text += name.find('=') == std::string::npos ? "\n" : " = true\n";
    }
  }
  if (!config.view_states.empty()) {
    text += "\n[zoom]\n";
    for (const auto& [name, state] : config.view_states) {
      if (!writable(name)) continue;
      // float_text never writes an exponent or a comma, so the reader's comma split finds exactly
      // four parts. Commas in the name are harmless because only the value is split.
      fmt::format_to(out, "{} = {}, {}, {}, {}\n", name, float_text(state.zoom), float_text(state.pan_x),
                     float_text(state.pan_y), state.fit);
    }
  }
  if (!config.rotations.empty()) {
    text += "\n[rotation]\n";
    for (const auto& [name, degrees] : config.rotations) {
      // Multiples of 360, including 0 and -720, are not written, so a reader leaves those names
      // absent.
      if (degrees % 360 == 0 || !writable(name)) continue;
      fmt::format_to(out, "{} = {}\n", name, degrees);
    }
  }
  return text;
}

std::optional<FolderConfig> load_folder_config(const fs::path& folder) {
  const auto text = config_text::read_text_file(folder / kFolderConfigName);
  // An unreadable or missing file gives none, the same as a file without a usable line.
  if (!text) return std::nullopt;
  return parse_folder_config(*text);
}

std::expected<void, std::string> save_folder_config(const fs::path& folder, const FolderConfig& config) {
  std::error_code error;
  // The error_code overload makes a missing or inaccessible folder return false instead of
  // throwing.
  if (!fs::is_directory(folder, error) || !is_dir_writable(folder))
    return std::unexpected(fmt::format("{} is not a writable folder", folder.string()));
  return config_text::write_text_file(folder / kFolderConfigName, serialize_folder_config(config));
}

}  // namespace kavlo
