// Saving an orientation: choosing the format's handler and rewriting the file.
#include "image_orient.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/file_read.h"
#include "base/utf8.h"
#include "image_decode.h"
#include "image_orient/exif_block.h"
#include "platform/codec.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t quarter_turn(std::uint16_t value) {
  // Each entry is the value after one clockwise quarter turn. The values form two cycles of four,
  // 1 to 6 to 3 to 8 and 2 to 7 to 4 to 5, so four turns bring any value from 1 to 8 back to
  // itself; an out-of-range value uses slot 0, the same as 1.
  constexpr std::array<std::uint16_t, 9> after{6, 6, 7, 8, 5, 2, 3, 4, 1};  // [0] stands for "other"
  return value >= 1 && value <= 8 ? after[value] : after[0];
}

bool is_permission_error(const std::error_code& error) {
  // These three conditions are reported as a write-protected file rather than as a plain error
  // message.
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

bool begins_with(const Bytes& bytes, std::initializer_list<std::uint8_t> start) {
  return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

[[nodiscard]] std::expected<Bytes, std::string> rotated_content(const fs::path& path, const Bytes& bytes,
                                                                std::int32_t degrees) {
  // The extension is tried before the magic bytes, and JPEG before PNG. TIFF is recognised only by
  // its extension.
  const std::string extension = lower_extension(path);
  if (extension == "jpg" || extension == "jpeg" || begins_with(bytes, {0xFF, 0xD8}))
    return set_jpeg_orientation(bytes, degrees);
  if (extension == "png" || begins_with(bytes, {0x89, 0x50, 0x4E, 0x47})) return set_png_orientation(bytes, degrees);
  if (extension == "tif" || extension == "tiff") return set_tiff_orientation(bytes, degrees);
  return std::unexpected(fmt::format("Lossless rotation not supported for format: {}", extension));
}

// The orientation our own reader gives the content (1 when it gives none).
std::uint16_t read_back_orientation(std::span<const std::uint8_t> bytes) {
  const auto format = codec::guess_format(bytes);
  // An unrecognised format and a missing tag both read as 1.
  return format ? codec::read_orientation(*format, bytes).value_or(1) : 1;
}

// The stored picture size the decoder's header reader gives, for the formats a save rewrites.
std::optional<codec::StoredSize> header_size(std::span<const std::uint8_t> bytes) {
  // The first parser that yields a size wins, in the order JPEG, PNG, TIFF.
  if (auto size = codec::jpeg_size(bytes)) return size;
  if (auto size = codec::png_size(bytes)) return size;
  return codec::tiff_size(bytes);
}

// Whether the file now reads back as the turn asked for, with the picture it had.
ContentCheck reads_back_as(const fs::path& path, const Bytes& old_bytes, std::int32_t degrees) {
  // The wanted value comes from the codec reader applied to the old bytes, not from the handler:
  // an old reading of 6 turned 90 degrees wants 3.
  const std::uint16_t wanted = compose_orientation(read_back_orientation(old_bytes), degrees);
  // The size is taken now from the old bytes; the closure reads the file again from disk when it
  // runs.
  return [path, wanted, size = header_size(old_bytes)]() -> std::optional<std::string> {
    const auto saved = read_regular_file(path);
    if (!saved) return fmt::format("the saved file cannot be read back: {}", saved.error().message());
    if (const std::uint16_t got = read_back_orientation(*saved); got != wanted)
      return fmt::format("the saved file reads back with orientation {} instead of {}", got, wanted);
    if (header_size(*saved) != size) return std::string("the saved file no longer gives the picture's size");
    return std::nullopt;
  };
}

// Whether a backup found before the save is of content the file has moved on from: the file
// holds it, or it turned by some quarter turns.
LeftoverCheck moved_on_from(const fs::path& path, const Bytes& bytes) {
  // `bytes` is captured by reference, so the vector must outlive the returned check, as it does
  // inside save_rotation.
  return [path, &bytes](std::span<const std::uint8_t> backup) {
    const Bytes kept(backup.begin(), backup.end());
    if (kept == bytes) return true;
    // A backup that turns into the current bytes by 90, 180 or 270 degrees holds the content from
    // before a save that finished.
    return std::ranges::any_of(std::array{90, 180, 270}, [&](std::int32_t degrees) {
      const auto turned = rotated_content(path, kept, degrees);
      return turned && *turned == bytes;
    });
  };
}

std::string failure_text(const ReplaceFailure& failure) {
  // A missing backup comes before every other message, because the file was not touched.
  if (failure.no_backup) return fmt::format("Failed to back up the file before saving: {}", failure.refused);
  std::string text = !failure.refused.empty() ? fmt::format("Failed to overwrite file: {}", failure.refused)
                     : is_permission_error(failure.error)
                         ? "File is write-protected and cannot be overwritten"
                         : fmt::format("Failed to overwrite file: {}", failure.error.message());
  // The location note and the unsynced note are added to whichever message was chosen.
  if (!failure.old_content_in.empty())
    text += fmt::format(" (the original content is kept in {})", failure.old_content_in.string());
  if (failure.restore_unsynced)
    text += fmt::format(" (the original content is back, but may not be on disk yet: {})",
                        failure.restore_unsynced.message());
  return text;
}

}  // namespace

std::uint16_t compose_orientation(std::uint16_t value, std::int32_t degrees) {
  // Loops 0 to 3 times: -90 reduces to 270, which is three turns, so value 1 becomes 6, then 3,
  // then 8.
  for (int turn = 0; turn < orient::quarter_turns(degrees); ++turn) value = quarter_turn(value);
  return value;
}

std::expected<void, std::string> save_rotation(const fs::path& path, std::int32_t degrees) {
  FileWriter writer;
  return save_rotation(path, degrees, writer);
}

std::expected<void, std::string> save_rotation(const fs::path& path, std::int32_t degrees, FileWriter& writer) {
  struct stat metadata;
  // 0222 tests the write bit for owner, group and others. A failing stat falls through, so the
  // read reports the error.
  if (::stat(path.c_str(), &metadata) == 0 && (metadata.st_mode & 0222) == 0)
    return std::unexpected("File is write-protected (the file has no write permission)");

  const auto bytes = read_regular_file(path);
  if (!bytes) {
    if (is_permission_error(bytes.error())) return std::unexpected("File is write-protected or access is denied");
    return std::unexpected(fmt::format("Failed to read file: {}", bytes.error().message()));
  }
  // The new bytes are fully built in memory before the file is touched, so a format error leaves
  // the file as it was.
  const auto rotated = rotated_content(path, *bytes, degrees);
  if (!rotated) return std::unexpected(rotated.error());

  // The content check confirms the orientation and size after writing; moved_on_from lets the save
  // go ahead past a backup from a save that finished instead of refusing.
  const auto replaced = replace_file_content(path, *bytes, *rotated, writer, reads_back_as(path, *bytes, degrees),
                                             moved_on_from(path, *bytes));
  if (replaced) return {};
  return std::unexpected(failure_text(replaced.error()));
}

}  // namespace kavlo
