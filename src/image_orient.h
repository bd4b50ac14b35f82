#pragma once
// Lossless orientation save: the turn is written into the file's EXIF Orientation tag (JPEG,
// TIFF) or into its eXIf chunk (PNG); the pixels are never decoded.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace kavlo {

class FileWriter;

// Writes the quarter turns of `degrees` (reduced modulo 360, clockwise) into the file's
// orientation metadata and rewrites the file in place, so that it keeps its identity.
[[nodiscard]] std::expected<void, std::string> save_rotation(const std::filesystem::path& path, std::int32_t degrees);
[[nodiscard]] std::expected<void, std::string> save_rotation(const std::filesystem::path& path, std::int32_t degrees,
                                                             FileWriter& writer);

// An EXIF orientation value (1..8; anything else counts as 1) turned by the quarter turns of
// `degrees`; with no quarter turn the value is returned as it is.
std::uint16_t compose_orientation(std::uint16_t value, std::int32_t degrees);

// The file's new bytes, or an error text. JPEG and PNG get a small Exif block of their own when
// they carry no orientation, and lose it again when the picture is back at orientation 1. TIFF
// is only changed when it already has the tag.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> set_jpeg_orientation(
    std::span<const std::uint8_t> bytes, std::int32_t degrees);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> set_png_orientation(
    std::span<const std::uint8_t> bytes, std::int32_t degrees);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> set_tiff_orientation(
    std::span<const std::uint8_t> bytes, std::int32_t degrees);

// Whether the chunk at `chunk_start` with `data_length` bytes of data is our own eXIf block.
bool is_own_exif_chunk(std::span<const std::uint8_t> bytes, std::size_t chunk_start, std::uint32_t data_length);

// The system calls that change file content and folder entries during a save; tests override
// them to make one fail part way (a full disk, an I/O error).
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes all of `bytes` at `offset`; on failure some of them may have been written.
  virtual std::error_code write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
  virtual std::error_code set_size(int fd, std::uint64_t size);
  virtual std::error_code sync(int fd);
  virtual std::error_code remove(const std::filesystem::path& path);
  // Puts the folder's entries (a file renamed, made or removed in it) on disk.
  virtual std::error_code sync_folder(const std::filesystem::path& folder);
};

// Why replace_file_content failed, and where the old content is when it could not be put back
// into the file itself (empty when the file holds its old content again).
struct ReplaceFailure {
  std::error_code error;
  std::filesystem::path old_content_in;
  std::string refused;     // why the save was refused or undone, when no system call failed
  bool no_backup = false;  // no backup copy could be made anywhere: the file was not touched
  // The old content went back by renaming the backup over the file, and that may not be on disk yet.
  std::error_code restore_unsynced;
};

// Run once the new content is on disk, before the backup is dropped: an error text undoes the
// save from the backup.
using ContentCheck = std::function<std::optional<std::string>()>;

// Whether a backup found before the save holds nothing the file lacks (the file holds the same
// content, or that content turned): then it is left over from a save that finished.
using LeftoverCheck = std::function<bool(std::span<const std::uint8_t> backup)>;

// Replaces the content of the file at `path` (currently `old_bytes`) with `new_bytes` inside the
// same file, keeping its creation time, owner and permissions, so that at every moment the old
// or the new content is complete on disk. The backup lies beside the file, or in the user's state
// folder when the file's folder takes no new files. A backup left by an earlier save is kept,
// and the save refused, unless `leftover` says the file has moved on from it.
[[nodiscard]] std::expected<void, ReplaceFailure> replace_file_content(
    const std::filesystem::path& path, std::span<const std::uint8_t> old_bytes, std::span<const std::uint8_t> new_bytes,
    FileWriter& writer, const ContentCheck& check = {}, const LeftoverCheck& leftover = {});

}  // namespace kavlo
