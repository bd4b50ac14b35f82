#pragma once
// Walking the structures photos keep their metadata in: JPEG segments, PNG chunks and the
// entries of IFD0 of a TIFF structure, with the byte reads they need. A walk never reads past
// the bytes it is given, whatever lengths and offsets the file declares.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace kavlo {

using ByteView = std::span<const std::uint8_t>;

// ---- Byte reads ----

// Reads at a pointer the caller has checked.
inline std::uint16_t read_be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t read_be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t read_le16(const std::uint8_t* p) { return std::uint16_t(p[1] << 8 | p[0]); }
inline std::uint32_t read_le32(const std::uint8_t* p) {
  return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

enum class ByteOrder { little, big };

// Stops the program when `width` bytes at `offset` do not lie inside `size` bytes: the caller
// has checked them, so this is a broken invariant.
void check_inside(std::size_t size, std::size_t offset, std::size_t width);

// Reads and writes at an offset the caller has already checked (see check_inside).
std::uint16_t read_u16(ByteView bytes, std::size_t offset, ByteOrder order);
std::uint32_t read_u32(ByteView bytes, std::size_t offset, ByteOrder order);
void write_u16(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order, std::uint16_t value);
void write_u32(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order, std::uint32_t value);

// Whether `bytes` holds `text` at `offset` (false when it does not fit).
bool has_at(ByteView bytes, std::size_t offset, std::string_view text);

// "II" or "MM" at `offset` (which must leave two bytes), else nullopt.
std::optional<ByteOrder> byte_order_at(ByteView bytes, std::size_t offset);

// ---- JPEG segments ----

inline constexpr std::uint8_t kJpegApp0 = 0xE0, kJpegApp1 = 0xE1;
inline constexpr std::string_view kExifHeader{"Exif\0\0", 6};

// Whether the bytes begin with SOI and leave room for a marker.
bool is_jpeg_start(ByteView bytes);

struct JpegSegment {
  std::uint8_t marker;
  std::size_t start;  // offset of its 0xFF
  std::size_t end;    // just past it as its length field says, which may lie past the bytes
  ByteView body;      // what of the body (after the length field) lies inside the bytes
  bool whole;         // the body lies wholly inside the bytes
};

// The segments with a length field, from after SOI on; fill bytes and markers without a length
// are passed over. The walk ends at the first scan, at the end of the image, at a byte that
// starts no marker and after a segment that runs past the end of the bytes.
class JpegSegments {
 public:
  explicit JpegSegments(ByteView jpeg) : bytes_(jpeg) {}
  std::optional<JpegSegment> next();
  // Whether the walk ended at a length field below 2, which would put the next segment
  // inside this one.
  bool ended_at_short_length() const { return short_length_; }

 private:
  ByteView bytes_;
  std::size_t pos_ = 2;
  bool done_ = false, short_length_ = false;
};

// The TIFF structure of an APP1 segment that holds Exif: what follows "Exif\0\0" in its body.
std::optional<ByteView> exif_tiff(const JpegSegment& segment);

// ---- PNG chunks ----

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

struct PngChunk {
  std::size_t start;                                                    // offset of its length field
  std::uint32_t length;                                                 // of its data, as declared
  std::string_view type;                                                // its four type characters
  ByteView data;                                                        // what of the data lies inside the bytes
  bool whole;                                                           // its data and CRC lie wholly inside the bytes
  std::size_t end() const { return start + 12 + std::size_t{length}; }  // past the CRC as declared
};

// The chunks after the signature (which the caller checks). A chunk that runs past the end of
// the bytes is the last one.
class PngChunks {
 public:
  explicit PngChunks(ByteView png) : bytes_(png) {}
  std::optional<PngChunk> next();

 private:
  ByteView bytes_;
  std::size_t pos_ = kPngSignature.size();
};

// ---- IFD0 of a TIFF structure ----

inline constexpr std::uint16_t kOrientationTag = 0x0112;

struct IfdEntry {
  std::uint16_t tag, type;
  std::uint32_t count;
  std::size_t value_at;  // offset of its 4-byte value field in the TIFF structure
};

enum class IfdMiss { ifd_out_of_range, no_such_entry };

// The first entry with `tag` of IFD0 of the TIFF structure `tiff` in the given byte order (its
// byte order mark and magic number are the caller's). IFD0 must lie after the 8-byte header with
// its entry count inside the bytes; entries the bytes cut off are not there. Only IFD0 is read
// and no next-IFD link is followed, so a looping chain cannot trap the search.
[[nodiscard]] std::expected<IfdEntry, IfdMiss> find_ifd0_entry(ByteView tiff, ByteOrder order, std::uint16_t tag);

}  // namespace kavlo
