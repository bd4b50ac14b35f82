/*
 * Walks JPEG segments, PNG chunks and IFD0 entries over a ByteView and clips each one to the
 * bytes, whatever the file declares: fixed-width reads go through check_inside, and declared
 * lengths are tested against the size before use. Each walker keeps a cursor that next() moves to
 * the declared end of the item it returns. So an item that runs past the bytes leaves the cursor
 * past them, and the following call ends the walk. exif_tiff yields the kind of TIFF structure
 * that find_ifd0_entry searches.
 */
#include "base/byte_walk.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kavlo {
namespace {

constexpr std::uint8_t kSos = 0xDA, kEoi = 0xD9, kTem = 0x01, kRst0 = 0xD0, kRst7 = 0xD7;

bool has_no_length(std::uint8_t marker) { return marker == kTem || (marker >= kRst0 && marker <= kRst7); }

}  // namespace

// Tests offset > size before size - offset < width so that neither can wrap, as offset + width
// could: size 10, offset 9, width 2 gives 1 < 2 and aborts.
void check_inside(std::size_t size, std::size_t offset, std::size_t width) {
  if (offset > size || size - offset < width) {
    fmt::print(stderr, "byte access of {} bytes at {} outside {} bytes\n", width, offset, size);
    std::abort();
  }
}

std::uint16_t read_u16(ByteView bytes, std::size_t offset, ByteOrder order) {
  check_inside(bytes.size(), offset, 2);
  return order == ByteOrder::little ? read_le16(&bytes[offset]) : read_be16(&bytes[offset]);
}

std::uint32_t read_u32(ByteView bytes, std::size_t offset, ByteOrder order) {
  check_inside(bytes.size(), offset, 4);
  return order == ByteOrder::little ? read_le32(&bytes[offset]) : read_be32(&bytes[offset]);
}

void write_u16(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order, std::uint16_t value) {
  check_inside(bytes.size(), offset, 2);
  const auto low = static_cast<std::uint8_t>(value), high = static_cast<std::uint8_t>(value >> 8);
  bytes[offset] = order == ByteOrder::little ? low : high;
  bytes[offset + 1] = order == ByteOrder::little ? high : low;
}

void write_u32(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order, std::uint32_t value) {
  check_inside(bytes.size(), offset, 4);
  // Writes the 16-bit halves with write_u16, the high half first for big endian, so 0x11223344
  // becomes bytes 44 33 22 11 little-endian and 11 22 33 44 big-endian.
  const auto low = static_cast<std::uint16_t>(value), high = static_cast<std::uint16_t>(value >> 16);
  write_u16(bytes, offset, order, order == ByteOrder::little ? low : high);
  write_u16(bytes, offset + 2, order, order == ByteOrder::little ? high : low);
}

bool has_at(ByteView bytes, std::size_t offset, std::string_view text) {
  if (offset > bytes.size() || bytes.size() - offset < text.size()) return false;
  return std::equal(text.begin(), text.end(), bytes.begin() + offset,
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::optional<ByteOrder> byte_order_at(ByteView bytes, std::size_t offset) {
  check_inside(bytes.size(), offset, 2);
  if (has_at(bytes, offset, "II")) return ByteOrder::little;
  if (has_at(bytes, offset, "MM")) return ByteOrder::big;
  return std::nullopt;
}

bool is_jpeg_start(ByteView bytes) { return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

std::optional<JpegSegment> JpegSegments::next() {
  while (!done_ && pos_ + 4 <= bytes_.size()) {
    const std::uint8_t marker = bytes_[pos_ + 1];
    if (bytes_[pos_] != 0xFF || marker == kEoi || marker == kSos) break;
    if (marker == 0xFF) {  // fill byte
      ++pos_;
      continue;
    }
    if (has_no_length(marker)) {
      pos_ += 2;
      continue;
    }
    const std::size_t length = read_be16(&bytes_[pos_ + 2]);
    if (length < 2) {
      short_length_ = true;
      break;
    }
    // A length counts its own two bytes but not the marker, so length 16 at pos_ 2 puts the body
    // at 6..18 and the end at 18; length 2 gives an empty body.
    const std::size_t body_at = pos_ + 4, end = pos_ + 2 + length;
    const std::size_t body_end = std::min(end, bytes_.size());
    const JpegSegment segment{marker, pos_, end, bytes_.subspan(body_at, body_end - body_at), end <= bytes_.size()};
    pos_ = end;
    return segment;
  }
  done_ = true;
  return std::nullopt;
}

std::optional<ByteView> exif_tiff(const JpegSegment& segment) {
  if (segment.marker != kJpegApp1 || !has_at(segment.body, 0, kExifHeader)) return std::nullopt;
  return segment.body.subspan(kExifHeader.size());
}

std::optional<PngChunk> PngChunks::next() {
  // Only the length and type must fit; data the bytes cut off is clipped and marked not whole, and
  // pos_ then lands past the bytes so the next call returns nothing.
  if (pos_ + 8 > bytes_.size()) return std::nullopt;
  const std::size_t data_at = pos_ + 8;
  const std::uint32_t length = read_be32(&bytes_[pos_]);
  PngChunk chunk{pos_,
                 length,
                 {reinterpret_cast<const char*>(&bytes_[pos_ + 4]), 4},
                 bytes_.subspan(data_at, std::min<std::size_t>(length, bytes_.size() - data_at)),
                 false};
  chunk.whole = chunk.end() <= bytes_.size();
  pos_ = chunk.end();
  return chunk;
}

std::expected<IfdEntry, IfdMiss> find_ifd0_entry(ByteView tiff, ByteOrder order, std::uint16_t tag) {
  if (tiff.size() < 8) return std::unexpected(IfdMiss::ifd_out_of_range);
  const std::uint32_t ifd = read_u32(tiff, 4, order);
  if (ifd < 8 || ifd > tiff.size() - 2) return std::unexpected(IfdMiss::ifd_out_of_range);
  const std::size_t count = read_u16(tiff, ifd, order);
  // Each 12-byte entry holds tag, type, count and a value field at +8, so IFD0 at 8 puts the first
  // entry at 10 with its value at 18; a count beyond the bytes stops at the last whole entry.
  for (std::size_t i = 0, at = std::size_t{ifd} + 2; i < count && at + 12 <= tiff.size(); ++i, at += 12) {
    if (read_u16(tiff, at, order) != tag) continue;
    return IfdEntry{tag, read_u16(tiff, at + 2, order), read_u32(tiff, at + 4, order), at + 8};
  }
  return std::unexpected(IfdMiss::no_such_entry);
}

}  // namespace kavlo
