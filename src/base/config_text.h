#pragma once
// Text and file helpers shared by the settings files (folder settings and window geometry).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo::config_text {

// The lines of a text, split at line feeds; a last line without a line feed counts. Carriage
// returns stay in place: trimming removes them.
std::vector<std::string_view> split_lines(std::string_view text);

// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

// Plain decimal: an optional sign ("+" for every type, "-" only for signed ones), then one or
// more digits 0-9 and nothing else, within the type's range.
template <class T>
std::optional<T> parse_decimal(std::string_view text);

// The whole content of an existing regular file (links followed), when it is valid UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Makes `content` the whole content of the file. The text goes to a temporary file beside it that
// then replaces the old file, so a failed write leaves the old content as it was. A file that
// cannot be written to (read-only, immutable) is left alone and counts as a failure.
[[nodiscard]] std::expected<void, std::string> write_text_file(const std::filesystem::path& path,
                                                               std::string_view content);

}  // namespace kavlo::config_text
