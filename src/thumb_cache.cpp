/*
 * Keeps the thumbnails of a folder's files in a key-value database file inside that folder, one
 * record per file name. ThumbCache::open opens it read-write when the folder is writable, creating
 * the file or recreating a broken one, and read-only otherwise; in read-only mode put, remove and
 * retain_only succeed without writing. Each record holds the file's size and modification time
 * from thumb_stamp, the thumbnail's size, a payload format byte and the payload. get returns an
 * image only while that stamp still matches the file. Every write is a transaction of its own.
 */
#include "thumb_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/codec.h"
#include "platform/codec/encode.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDbName = ".kavlo_thumbs.db";
constexpr std::string_view kTable = "thumbnails_v2";
constexpr std::array<uint8_t, 4> kMagic = {'K', 'T', 'H', '2'};
// The header is 4 bytes of magic, 8 of size, 8 of mtime, 4 of width, 4 of height and 1 format
// byte, adding up to 29; the payload starts right after it.
constexpr size_t kHeaderSize = 29;  // magic, size, mtime, width, height, payload format
constexpr int kJpegQuality = 65;

enum PayloadFormat : uint8_t { kRawRgba = 0, kJpeg = 1, kPng = 2 };

// The record key: the last component of the path, exactly as written.
std::optional<std::string> key_of(const fs::path& path) {
  std::string name = path.filename().string();
  // Empty, dot and dot-dot names, and names that are not valid UTF-8, have no key, so such files
  // are never cached.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

void append_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  // Writes the low `bytes` bytes, least significant first: 0x0102 written with 4 bytes gives 02 01
  // 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t read_le(std::span<const uint8_t> in, size_t offset, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t{in[offset + i]} << (8 * i);
  return value;
}

std::vector<uint8_t> make_record(const ThumbStamp& stamp, const RgbaImage& image, PayloadFormat format,
                                 std::span<const uint8_t> payload) {
  // The vector starts as the magic, and reserve then sizes it for the whole header and payload.
  std::vector<uint8_t> record(kMagic.begin(), kMagic.end());
  record.reserve(kHeaderSize + payload.size());
  append_le(record, stamp.size, 8);
  append_le(record, stamp.mtime_ms, 8);
  append_le(record, image.width, 4);
  append_le(record, image.height, 4);
  record.push_back(format);
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

// A stored file payload, decoded by what its content is rather than by the format byte: only a
// JPEG or PNG whose header gives the record's size is decoded, so a broken or hostile record costs
// no more than a thumbnail.
std::optional<RgbaImage> decode_payload(std::span<const uint8_t> payload, uint32_t width, uint32_t height) {
  const auto decoder = codec::make_decoder(payload);
  if (!decoder) return std::nullopt;
  const auto size = decoder->format == codec::Format::Jpeg  ? codec::jpeg_size(payload)
                    : decoder->format == codec::Format::Png ? codec::png_size(payload)
                                                            : std::nullopt;
  // A payload is rejected before any pixels are decoded if its stored size differs from the
  // record's, or if it is neither JPEG nor PNG (the size is then nullopt).
  if (size != codec::StoredSize{width, height}) return std::nullopt;
  auto decoded = decoder->decode();
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::optional<RgbaImage> read_record(std::span<const uint8_t> record, const ThumbStamp& stamp) {
  if (record.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), record.begin())) return std::nullopt;
  // The size at offset 4 and the mtime at offset 12 must equal the file's present stamp, so a file
  // rewritten since its thumbnail was stored misses.
  if (read_le(record, 4, 8) != stamp.size || read_le(record, 12, 8) != stamp.mtime_ms) return std::nullopt;
  const auto width = static_cast<uint32_t>(read_le(record, 20, 4));
  const auto height = static_cast<uint32_t>(read_le(record, 24, 4));
  // Bounding width and height before any use keeps a corrupt header from sizing a huge buffer.
  if (width > kThumbMaxWidth || height > kThumbMaxHeight) return std::nullopt;
  const auto payload = record.subspan(kHeaderSize);
  // Offset 28 is the format byte that follows the 4+8+8+4+4 header bytes before it.
  switch (record[28]) {
    case kRawRgba: {
      // A raw payload must hold exactly four bytes per pixel; for example, 160×120 needs 76800.
      if (payload.size() != size_t{width} * height * 4) return std::nullopt;
      return RgbaImage{width, height, PixelBytes(payload.begin(), payload.end())};
    }
    case kJpeg:
    case kPng:
      return decode_payload(payload, width, height);
    default:
      return std::nullopt;
  }
}

bool has_transparency(const RgbaImage& image) {
  // Reads every fourth byte from index 3, which is each pixel's alpha; any value below 255 counts
  // as transparency.
  for (size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 255) return true;
  }
  return false;
}

// The database file and what the store may have left beside it.
void delete_database_files(const fs::path& db_path) {
  std::error_code ignored;
  fs::remove(db_path, ignored);
  // Removes each companion file beside the database, ignoring errors such as a file that is not
  // there.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(fs::path(db_path.string() + suffix), ignored);
}

std::optional<kv::Database> open_writable(const fs::path& db_path) {
  struct stat st;
  // When there is no file yet, a new database is created.
  if (::stat(db_path.c_str(), &st) != 0) {
    auto created = kv::Database::create(db_path);
    if (!created) return std::nullopt;
    return std::move(*created);
  }
  auto opened = kv::Database::open(db_path, kv::Access::ReadWrite);
  if (opened) return std::move(*opened);
  // A file held by another connection is in use, not broken: its thumbnails stay.
  if (opened.error().in_use) return std::nullopt;
  // Any other failure to open is taken as a broken file: it and its companions are deleted, and a
  // fresh database is created in their place.
  delete_database_files(db_path);
  auto created = kv::Database::create(db_path);
  if (!created) return std::nullopt;
  return std::move(*created);
}

std::optional<kv::Database> open_read_only(const fs::path& db_path) {
  struct stat st;
  // A read-only cache never creates the file, so a folder without one has no cache.
  if (::stat(db_path.c_str(), &st) != 0) return std::nullopt;
  auto opened = kv::Database::open(db_path, kv::Access::ReadOnly);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

void ensure_table(const kv::Database& db) {
  auto txn = db.begin_write();
  if (!txn) return;
  // Only a table that opened is committed. Failures are ignored, and get then finds no table and
  // misses.
  if (txn->open_table(kTable)) (void)txn->commit();
}

}  // namespace

std::optional<ThumbStamp> thumb_stamp(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  ThumbStamp stamp;
  stamp.size = static_cast<uint64_t>(st.st_size);
  // A modification time before the epoch leaves mtime_ms at its default. Otherwise seconds and
  // nanoseconds become whole milliseconds: tv_sec 12 with tv_nsec 345678901 gives 12345.
  if (st.st_mtim.tv_sec >= 0)
    stamp.mtime_ms =
        static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  return stamp;
}

ThumbCache::ThumbCache(fs::path db_path, kv::Database db, bool writable)
    : db_path_(std::move(db_path)), db_(std::move(db)), writable_(writable) {}

std::optional<ThumbCache> ThumbCache::open(const fs::path& folder) {
  const bool writable = is_dir_writable(folder);
  fs::path db_path = folder / kDbName;
  auto db = writable ? open_writable(db_path) : open_read_only(db_path);
  if (!db) return std::nullopt;
  // Only a writable cache makes sure the table exists; a read-only one uses whatever the file
  // already holds.
  if (writable) ensure_table(*db);
  return ThumbCache(std::move(db_path), std::move(*db), writable);
}

std::optional<RgbaImage> ThumbCache::get(const fs::path& path) const {
  const auto key = key_of(path);
  if (!key) return std::nullopt;
  const auto stamp = thumb_stamp(path);
  if (!stamp) return std::nullopt;
  auto txn = db_.begin_read();
  if (!txn) return std::nullopt;
  auto table = txn->open_table(kTable);
  if (!table) return std::nullopt;
  auto record = table->get(*key);
  // An error from the store and an absent record both give no thumbnail.
  if (!record || !*record) return std::nullopt;
  return read_record(**record, *stamp);
}

std::expected<void, std::string> ThumbCache::put(const fs::path& path, const RgbaImage& image,
                                                 std::optional<ThumbStamp> read_at) {
  // A read-only cache drops the thumbnail and reports success.
  if (!writable_) return {};
  const auto key = key_of(path);
  if (!key) return std::unexpected(std::string("Invalid filename"));
  const auto stamp = thumb_stamp(path);
  if (!stamp) return std::unexpected(std::string("Cannot get file metadata"));
  // read_at is the stamp taken when the picture was read. If the file has changed since, the
  // thumbnail shows old content and must not be stored under the new stamp.
  if (read_at && *read_at != *stamp) return std::unexpected(std::string("File changed while its thumbnail was made"));

  // JPEG keeps no alpha, so any transparent pixel sends the thumbnail to PNG; fully opaque ones go
  // to JPEG at kJpegQuality.
  const bool png = has_transparency(image);
  const auto payload = png ? codec::encode_png(image) : codec::encode_jpeg(image, kJpegQuality);
  if (!payload) return std::unexpected(payload.error());
  const auto record = make_record(*stamp, image, png ? kPng : kJpeg, *payload);

  // Encoding is finished before the write transaction begins, so the transaction covers only the
  // insert and commit.
  auto txn = db_.begin_write();
  if (!txn) return std::unexpected(fmt::format("DB write begin error: {}", txn.error()));
  auto table = txn->open_table(kTable);
  if (!table) return std::unexpected(fmt::format("DB open table error: {}", table.error()));
  if (auto inserted = table->insert(*key, record); !inserted)
    return std::unexpected(fmt::format("DB insert error: {}", inserted.error()));
  if (auto committed = txn->commit(); !committed)
    return std::unexpected(fmt::format("DB commit error: {}", committed.error()));
  return {};
}

std::expected<void, std::string> ThumbCache::remove(const fs::path& path) {
  if (!writable_) return {};
  const auto key = key_of(path);
  if (!key) return std::unexpected(std::string("Invalid filename"));
  auto txn = db_.begin_write();
  if (!txn) return std::unexpected(fmt::format("Write txn error: {}", txn.error()));
  auto table = txn->open_table(kTable);
  if (!table) return std::unexpected(fmt::format("Open table error: {}", table.error()));
  (void)table->remove(*key);  // a missing record is as good as a removed one
  if (auto committed = txn->commit(); !committed)
    return std::unexpected(fmt::format("Commit error: {}", committed.error()));
  return {};
}

void ThumbCache::retain_only(std::span<const fs::path> paths) {
  if (!writable_) return;
  std::set<std::string, std::less<>> keep;
  for (const auto& path : paths) {
    if (auto key = key_of(path)) keep.insert(std::move(*key));
  }
  auto txn = db_.begin_write();
  // Without a write transaction nothing is pruned and no error is reported.
  if (!txn) return;
  if (auto table = txn->open_table(kTable)) {
    if (auto keys = table->keys()) {
      for (const auto& key : *keys) {
        // Every record whose name is not among `paths` is removed in this one transaction. If
        // listing the keys fails, nothing is removed.
        if (!keep.contains(key)) (void)table->remove(key);
      }
    }
  }
  (void)txn->commit();
}

}  // namespace kavlo
