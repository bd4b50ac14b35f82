/*
 * Checks the byte walkers on hand-built inputs. JpegSegments and PngChunks yield one record per
 * segment or chunk until the structure or the bytes run out. exif_tiff strips the Exif header from
 * an APP1 body, and find_ifd0_entry locates a tag's entry in the first IFD of a TIFF block. Each
 * walk is copied into plain fields so a whole sequence compares with one equality, and most cases
 * are cut short or malformed to show where each walk stops.
 */
#include "base/byte_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace kavlo {
namespace {
using Bytes = std::vector<std::uint8_t>;

// Every JPEG case begins with these two bytes, so no reported segment starts before offset 2.
const Bytes kSoi{0xFF, 0xD8};

// start is the offset of the segment's 0xFF marker byte, and end is start + 2 + the declared
// length even when that runs past the data, as in 2 + 2 + 16 = 20 for 10 bytes; body_size counts
// only the body bytes present.
struct SeenSegment {
  std::uint8_t marker;
  std::size_t start, end, body_size;
  bool whole;
  bool operator==(const SeenSegment&) const = default;
};

// In the first case the fill 0xFF bytes and the lengthless markers before offset 8 are passed
// over, and the start-of-scan marker at 14 is not reported.
TEST(JpegSegments, StayInsideTheBytesAndStopWhereTheStructureDoes) {
  const struct {
    const char* name;
    Bytes jpeg;
    std::vector<SeenSegment> segments;
    // True only when a declared length below 2 ended the walk, as the length 1 in the third case
    // does; running out of bytes or meeting a byte that starts no marker leaves it false.
    bool short_length;
  } cases[] = {
      {"fill bytes and markers without a length are passed over",
       concat({kSoi, {0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xD0}, {0xFF, 0xE0}, be16(4), {1, 2}, {0xFF, 0xDA}, be16(2)}),
       {{0xE0, 8, 14, 2, true}},
       false},
      {"a segment past the end is the last, its body cut to the bytes",
       concat({kSoi, {0xFF, 0xE1}, be16(0x10), text("Ex"), {0xFF, 0xE0}}),
       {{0xE1, 2, 20, 4, false}},
       false},
      {"a length below 2 ends the walk",
       concat({kSoi, {0xFF, 0xE0}, be16(4), {1, 2}, {0xFF, 0xE1}, be16(1), {0}}),
       {{0xE0, 2, 8, 2, true}},
       true},
      {"a byte that starts no marker ends the walk",
       concat({kSoi, {0xFF, 0xE0}, be16(2), {0, 0xFF, 0xE1}, be16(2)}),
       {{0xE0, 2, 6, 0, true}},
       false},
      {"the end of the image ends the walk", concat({kSoi, {0xFF, 0xD9}, {0xFF, 0xE0}, be16(2)}), {}, false},
      {"a marker without room for its length", concat({kSoi, {0xFF, 0xE0, 0}}), {}, false},
  };
  for (const auto& c : cases) {
    JpegSegments walk(c.jpeg);
    std::vector<SeenSegment> seen;
    while (const auto s = walk.next()) seen.push_back({s->marker, s->start, s->end, s->body.size(), s->whole});
    EXPECT_EQ(seen, c.segments) << c.name;
    EXPECT_EQ(walk.ended_at_short_length(), c.short_length) << c.name;
    EXPECT_FALSE(walk.next()) << c.name << ": the walk goes on after its end";
  }
}

TEST(ExifTiff, IsTheRestOfAnApp1BodyBehindTheExifHeader) {
  const Bytes tiff = tiff_le({{0x0112, 6}});
  // Takes the segment that directly follows SOI; value() makes the test fail if none is found.
  const auto first = [](const Bytes& jpeg) { return JpegSegments(jpeg).next().value(); };
  // The declared length counts the 2 length bytes, the 6-byte Exif header and the TIFF block, so
  // the segment is whole and its body ends exactly where the TIFF does.
  const Bytes exif = concat({kSoi, {0xFF, 0xE1}, be16(2 + 6 + unsigned(tiff.size())), text("Exif"), {0, 0}, tiff});
  const auto found = exif_tiff(first(exif));
  ASSERT_TRUE(found);
  EXPECT_EQ(Bytes(found->begin(), found->end()), tiff);
  // An APP2 segment with the same header gives nothing.
  EXPECT_FALSE(exif_tiff(first(concat({kSoi, {0xFF, 0xE2}, be16(8), text("Exif"), {0, 0}}))));
  // A declared length of 7 leaves a 5-byte body, one short of the 6-byte header, even though the
  // zero after it is in the data.
  EXPECT_FALSE(exif_tiff(first(concat({kSoi, {0xFF, 0xE1}, be16(7), text("Exif"), {0}, {0}}))))
      << "the header's last byte lies past the segment";
}

// start is the offset of the chunk's 4-byte length field, and data_size counts the data bytes
// present; whole needs both the data and the 4-byte CRC inside the bytes.
struct SeenChunk {
  std::size_t start;
  std::uint32_t length;
  std::string type;
  std::size_t data_size;
  bool whole;
  bool operator==(const SeenChunk&) const = default;
};

TEST(PngChunks, StayInsideTheBytes) {
  // After the 8 signature bytes the first chunk starts at 8, and each next one starts 12 bytes
  // plus its data later: 8 + 12 + 2 = 22.
  const Bytes signature(kPngSignature.begin(), kPngSignature.end());
  const struct {
    const char* name;
    Bytes png;
    std::vector<SeenChunk> chunks;
  } cases[] = {
      {"whole chunks one after the other",
       concat({signature, be32(2), text("IHDR"), {1, 2}, be32(0), be32(0), text("IEND"), be32(0)}),
       {{8, 2, "IHDR", 2, true}, {22, 0, "IEND", 0, true}}},
      {"a length past the end is the last chunk, its data cut to the bytes",
       concat({signature, be32(0xFFFFFFF0), text("eXIf"), text("II"), be32(0), text("IEND")}),
       {{8, 0xFFFFFFF0, "eXIf", 10, false}}},
      {"a CRC cut off", concat({signature, be32(2), text("tEXt"), {1, 2}, {0, 0}}), {{8, 2, "tEXt", 2, false}}},
      {"a header cut off", concat({signature, be32(0), text("IEN")}), {}},
  };
  for (const auto& c : cases) {
    PngChunks walk(c.png);
    std::vector<SeenChunk> seen;
    while (const auto k = walk.next())
      seen.push_back({k->start, k->length, std::string(k->type), k->data.size(), k->whole});
    EXPECT_EQ(seen, c.chunks) << c.name;
  }
}

// value_at is the offset of the 4-byte value field, 8 bytes into the 12-byte entry: 22 + 8 = 30
// for the second little-endian entry, 10 + 8 = 18 for the big-endian one. An unreadable header,
// IFD0 offset or count gives ifd_out_of_range; running out of entries gives no_such_entry.
TEST(FindIfd0Entry, ReadsOnlyIfd0InsideTheBytes) {
  const Bytes one_entry_be =
      concat({text("MM"), be16(42), be32(8), be16(1), be16(0x0112), be16(3), be32(1), be16(8), be16(0), be32(0)});
  // IFD0 links to IFD1 at 26, which holds the tag.
  const Bytes tag_in_ifd1 =
      concat({tiff_le({{0x0100, 16}}, 26), le16(1), le16(0x0112), le16(3), le32(1), le32(6), le32(0)});
  Bytes cut_entry = tiff_le({{0x0100, 16}, {0x0112, 6}});
  // 33 bytes end one byte short of the second entry, which spans 22 to 34, so its tag bytes are
  // present but the entry is not whole.
  cut_entry.resize(8 + 2 + 12 + 11);
  const struct {
    const char* name;
    Bytes tiff;
    ByteOrder order;
    std::expected<IfdEntry, IfdMiss> expected;
  } cases[] = {
      {"second entry, little-endian", tiff_le({{0x0100, 16}, {0x0112, 6}}), ByteOrder::little,
       IfdEntry{0x0112, 3, 1, 30}},
      {"big-endian", one_entry_be, ByteOrder::big, IfdEntry{0x0112, 3, 1, 18}},
      {"header cut off", concat({text("II"), le16(42), {8, 0}}), ByteOrder::little,
       std::unexpected(IfdMiss::ifd_out_of_range)},
      {"IFD0 far beyond the end", concat({text("II"), le16(42), le32(0xFFFFFFFF), le16(0)}), ByteOrder::little,
       std::unexpected(IfdMiss::ifd_out_of_range)},
      {"IFD0 inside the header", concat({text("II"), le16(42), le32(4), le16(0), le32(0)}), ByteOrder::little,
       std::unexpected(IfdMiss::ifd_out_of_range)},
      {"IFD0 entry count cut off", concat({text("II"), le16(42), le32(8), {1}}), ByteOrder::little,
       std::unexpected(IfdMiss::ifd_out_of_range)},
      {"entry count beyond the bytes", concat({text("II"), le16(42), le32(8), le16(0xFFFF)}), ByteOrder::little,
       std::unexpected(IfdMiss::no_such_entry)},
      {"the entry with the tag cut off", cut_entry, ByteOrder::little, std::unexpected(IfdMiss::no_such_entry)},
      {"IFD0 linking to itself", tiff_le({{0x0100, 16}}, 8), ByteOrder::little,
       std::unexpected(IfdMiss::no_such_entry)},
      {"a tag only in IFD1", tag_in_ifd1, ByteOrder::little, std::unexpected(IfdMiss::no_such_entry)},
  };
  for (const auto& c : cases) {
    const auto found = find_ifd0_entry(c.tiff, c.order, kOrientationTag);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (!found) {
      EXPECT_EQ(found.error(), c.expected.error()) << c.name;
      continue;
    }
    EXPECT_EQ(found->tag, c.expected->tag) << c.name;
    EXPECT_EQ(found->type, c.expected->type) << c.name;
    EXPECT_EQ(found->count, c.expected->count) << c.name;
    EXPECT_EQ(found->value_at, c.expected->value_at) << c.name;
  }
}

}  // namespace
}  // namespace kavlo
