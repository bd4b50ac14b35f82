#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "image_decode.h"
#include "platform/codec.h"
#include "support/bytes.h"
#include "support/image_checks.h"
#include "support/largest_allocation.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using codec::Format;

fs::path image(const std::string& name) { return fixture_dir() / "images" / name; }

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(GuessFormat, SignaturesExcludeOneAnother) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view content;
    std::optional<Format> format;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n...."sv, Format::Png},
      {"\xff\xd8\xff\xe0"sv, Format::Jpeg},
      {"GIF89a"sv, Format::Gif},
      {"GIF87a"sv, Format::Gif},
      {"GIF88a"sv, std::nullopt},
      {"RIFF\x10\0\0\0WEBPVP8L"sv, Format::WebP},
      {"RIFF\x10\0\0\0WAVEfmt "sv, std::nullopt},
      {"MM\0\x2a"sv, Format::Tiff},
      {"II\x2a\0"sv, Format::Tiff},
      {"II\0\x2a"sv, std::nullopt},
      {"DDS |"sv, Format::Dds},
      {"BM"sv, Format::Bmp},
      {"\0\0\1\0\1\0"sv, Format::Ico},
      {"#?RADIANCE\n"sv, Format::Hdr},
      {"#?RGBE\n"sv, std::nullopt},
      {"\0\0\0\x1c"
       "ftypavif"sv,
       Format::Avif},
      // An AVIF box size of 256 bytes also reads as an icon header: it is an icon.
      {"\0\0\1\0"
       "ftypavif"sv,
       Format::Ico},
      {"\x76\x2f\x31\x01"sv, Format::Exr},
      {"qoif"sv, Format::Qoi},
      {"P1"sv, Format::Pnm},
      {"P7\n"sv, Format::Pnm},
      {"P8"sv, std::nullopt},
      {"P0"sv, std::nullopt},
      {"farbfeld"sv, Format::Farbfeld},
      {"farbfel"sv, std::nullopt},
      {"\0\0\0\x18"
       "ftypmp42"sv,
       std::nullopt},  // video
      {"\0\0\0\x18"
       "ftypheic"sv,
       std::nullopt},
      {""sv, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto content = bytes_of(c.content);
    EXPECT_EQ(codec::guess_format(content), c.format) << testing::PrintToString(std::string(c.content));
    // No other row's signature matches: the order of the table's rows decides nothing.
    std::vector<Format> matching;
    for (const codec::FileFormat& format : codec::file_formats())
      if (format.signature && format.signature->matches(content)) matching.push_back(format.signature->format);
    EXPECT_EQ(matching, c.format ? std::vector{*c.format} : std::vector<Format>{})
        << testing::PrintToString(std::string(c.content));
  }
}

TEST(ExifOrientation, ReadsOnlyAWellFormedTag) {
  // II header, IFD0 at 8 with one entry: tag, type, count, value.
  const auto block = [](uint16_t tag, uint16_t type, uint32_t count, uint16_t value, uint16_t entries = 1) {
    // One list: GCC 12 takes an insert at the end of a vector of 10 bytes for an overflow.
    return std::vector<uint8_t>{'I',
                                'I',
                                42,
                                0,
                                8,
                                0,
                                0,
                                0,
                                uint8_t(entries),
                                0,
                                uint8_t(tag),
                                uint8_t(tag >> 8),
                                uint8_t(type),
                                0,
                                uint8_t(count),
                                0,
                                0,
                                0,
                                uint8_t(value),
                                uint8_t(value >> 8),
                                0,
                                0};
  };
  std::vector<uint8_t> big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0};
  EXPECT_EQ(codec::exif_orientation(big), 6);
  EXPECT_EQ(codec::exif_orientation(block(0x112, 3, 1, 8)), 8);
  EXPECT_EQ(codec::exif_orientation(block(0x112, 3, 1, 0)), std::nullopt);
  EXPECT_EQ(codec::exif_orientation(block(0x112, 3, 1, 9)), std::nullopt);
  EXPECT_EQ(codec::exif_orientation(block(0x112, 4, 1, 6)), std::nullopt);
  EXPECT_EQ(codec::exif_orientation(block(0x110, 3, 1, 6)), std::nullopt);
  // An entry count past the end of the block.
  EXPECT_EQ(codec::exif_orientation(block(0x100, 3, 1, 6, 200)), std::nullopt);
  auto cut = block(0x112, 3, 1, 6);
  cut.resize(cut.size() - 4);
  EXPECT_EQ(codec::exif_orientation(cut), std::nullopt);
}

// A segment or chunk that the bytes cut off gives no orientation, even when its tag is there.
TEST(ReadOrientation, OnlyFromWholeSegmentsAndChunks) {
  const std::vector<uint8_t> tiff = tiff_le({{0x0112, 6}});
  const auto jpeg = [&](unsigned extra) {
    return concat({{0xFF, 0xD8, 0xFF, 0xE1}, be16(8 + unsigned(tiff.size()) + extra), text("Exif"), {0, 0}, tiff});
  };
  const auto png = [&](const std::vector<uint8_t>& crc) {
    return concat({text("\x89PNG\r\n\x1a\n"), be32(unsigned(tiff.size())), text("eXIf"), tiff, crc});
  };
  const struct {
    const char* name;
    Format format;
    std::vector<uint8_t> data;
    std::optional<uint8_t> orientation;
  } cases[] = {
      {"whole APP1", Format::Jpeg, jpeg(0), 6},
      {"APP1 one byte past the end", Format::Jpeg, jpeg(1), std::nullopt},
      {"whole eXIf", Format::Png, png(be32(0)), 6},
      {"eXIf without its CRC", Format::Png, png({0, 0, 0}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(codec::read_orientation(c.format, c.data), c.orientation) << c.name;
}

TEST(ReadOrientation, FindsTheTagInEachContainer) {
  for (const char* ext : {"jpg", "png", "tif"}) {
    for (int n = 1; n <= 8; ++n) {
      const auto data = read_bytes(image("orient_" + std::to_string(n) + "." + ext));
      const auto decoder = codec::make_decoder(data);
      ASSERT_TRUE(decoder) << decoder.error();
      EXPECT_EQ(decoder->orientation(), n) << ext << " " << n;
    }
  }
  EXPECT_EQ(codec::make_decoder(read_bytes(image("orient_6.webp")))->orientation(), 6);
  EXPECT_EQ(codec::make_decoder(read_bytes(image("quad.png")))->orientation(), std::nullopt);
  EXPECT_EQ(codec::make_decoder(read_bytes(image("quad.jpg")))->orientation(), std::nullopt);
}

RgbaImage grey_row(std::vector<uint8_t> values) {
  RgbaImage img{uint32_t(values.size()), 1, {}};
  for (uint8_t v : values) img.pixels.insert(img.pixels.end(), {v, v, v, 255});
  return img;
}

std::vector<uint8_t> reds(const RgbaImage& img) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < img.pixels.size(); i += 4) out.push_back(img.pixels[i]);
  return out;
}

TEST(BoxThumbnail, AveragesTheAreaEachPixelCovers) {
  struct Case {
    std::vector<uint8_t> source;
    uint32_t width;
    std::vector<uint8_t> expected;
  } cases[] = {
      {{0, 100, 200, 40}, 2, {50, 120}}, {{0, 90, 180}, 2, {30, 150}},  // [0, 1.5) and [1.5, 3)
      {{0, 200}, 4, {0, 0, 200, 200}},   {{0, 200}, 3, {0, 100, 200}},  // the middle one covers half of each
      {{10, 20, 30, 40, 50}, 1, {30}},
  };
  for (const auto& c : cases) {
    const auto out = codec::box_thumbnail(grey_row(c.source), c.width, 1);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, 1u);
    EXPECT_EQ(reds(out), c.expected) << testing::PrintToString(c.source);
  }
  // Columns average like rows, and alpha like colour.
  RgbaImage column{1, 2, {0, 0, 0, 0, 255, 255, 255, 255}};
  const auto one = codec::box_thumbnail(column, 1, 1);
  EXPECT_EQ(pixel(one, 0, 0), (Rgba{128, 128, 128, 128}));
}

// A fixture of each decoder and variant.
constexpr const char* kEveryFormat[] = {
    "quad.png",    "png_palette.png",    "png_16bit.png",    "quad.jpg",        "jpeg_cmyk.jpg",
    "quad.gif",    "gif_interlaced.gif", "quad.webp",        "webp_lossy.webp", "webp_animated.webp",
    "quad.tif",    "tiff_16bit_lzw.tif", "dds_rgba.dds",     "dds_dxt1.dds",    "dds_dxt5.dds",
    "quad.bmp",    "bmp_rle8.bmp",       "bmp_1bit.bmp",     "bmp_rgba.bmp",    "ico_bmp.ico",
    "ico_png.ico", "quad.hdr",           "quad.exr",         "quad.qoi",        "pnm_p1.pbm",
    "pnm_p3.ppm",  "pnm_p4.pbm",         "pnm_p6_16bit.ppm", "pnm_p7.pam",      "quad.ff"};

// Leaves freed blocks of about `bytes` filled with `value` for the next allocations of that size
// to take: picture buffers are not cleared, so a pixel a decoder leaves unwritten shows it.
void dirty_heap(size_t bytes, uint8_t value) {
  void* blocks[8];
  for (void*& block : blocks) {
    block = std::malloc(bytes);
    std::memset(block, value, bytes);
    asm volatile("" : : "r"(block) : "memory");  // the writes are not optimised away
  }
  for (void* block : blocks) std::free(block);
}

codec::DecodeResult decode_over(const std::vector<uint8_t>& data, size_t picture_bytes, uint8_t value) {
  const auto decoder = codec::make_decoder(data);
  if (!decoder) return std::unexpected(decoder.error());
  dirty_heap(picture_bytes, value);
  return decoder->decode();
}

// Whatever the memory held before, a decoded picture is the same: every byte was written, and what
// a file leaves out is transparent black. Files cut short that still decode count too.
TEST(Decoders, EveryPixelIsDefinedWhateverTheMemoryHeld) {
  std::vector<const char*> files(std::begin(kEveryFormat), std::end(kEveryFormat));
  files.insert(files.end(), {"gif_partial_frame.gif", "gif_transparent.gif", "bmp_rle8_short.bmp"});
  for (const char* file : files) {
    const auto data = read_bytes(image(file));
    const auto whole = codec::make_decoder(data)->decode();
    ASSERT_TRUE(whole) << file << ": " << whole.error();
    for (size_t dropped = 0; dropped + 2 < data.size(); dropped += std::max<size_t>(1, data.size() / 24)) {
      const size_t cut = data.size() - dropped;
      const std::vector<uint8_t> part(data.begin(), data.begin() + cut);
      const auto over_zero = decode_over(part, whole->pixels.size(), 0x00);
      const auto over_ones = decode_over(part, whole->pixels.size(), 0xff);
      ASSERT_EQ(bool(over_zero), bool(over_ones)) << file << " cut at " << cut;
      if (over_zero) {
        EXPECT_TRUE(over_zero->pixels == over_ones->pixels) << file << " cut at " << cut;
      }
    }
  }
  // The holes themselves: outside the frame, transparent colour, skipped and never reached.
  const struct {
    const char* file;
    uint32_t x, y;
    Rgba colour;
  } holes[] = {
      {"gif_partial_frame.gif", 0, 0, {0, 0, 0, 0}},  {"gif_partial_frame.gif", 5, 3, {255, 0, 0, 255}},
      {"gif_partial_frame.gif", 11, 7, {0, 0, 0, 0}}, {"gif_transparent.gif", 7, 5, {255, 0, 0, 255}},
      {"gif_transparent.gif", 8, 5, {0, 0, 0, 0}},    {"bmp_rle8_short.bmp", 15, 11, {255, 0, 0, 255}},
      {"bmp_rle8_short.bmp", 0, 10, {0, 0, 0, 0}},    {"bmp_rle8_short.bmp", 1, 9, {0, 0, 0, 0}},
      {"bmp_rle8_short.bmp", 2, 9, {255, 0, 0, 255}}, {"bmp_rle8_short.bmp", 6, 9, {0, 0, 0, 0}},
      {"bmp_rle8_short.bmp", 0, 0, {0, 0, 0, 0}},
  };
  for (const auto& h : holes) {
    const auto data = read_bytes(image(h.file));
    const auto decoded = decode_over(data, 16 * 12 * 4, 0xff);
    ASSERT_TRUE(decoded) << h.file;
    EXPECT_EQ(pixel(*decoded, h.x, h.y), h.colour) << h.file << " at " << h.x << "," << h.y;
  }
}

// Every fixture of every format, cut short: an error or a picture of the full size, never a crash.
TEST(Decoders, TruncatedFilesFailCleanly) {
  for (const char* file : kEveryFormat) {
    const auto data = read_bytes(image(file));
    const auto full_decoder = codec::make_decoder(data);
    ASSERT_TRUE(full_decoder) << file;
    const auto whole = full_decoder->decode();
    ASSERT_TRUE(whole) << file;
    for (size_t cut = 2; cut < data.size(); cut += std::max<size_t>(1, data.size() / 24)) {
      const std::vector<uint8_t> part(data.begin(), data.begin() + cut);
      const auto decoder = codec::make_decoder(part);
      if (!decoder) continue;
      const auto result = decoder->decode();
      if (result) {
        EXPECT_EQ(result->width, whole->width) << file << " cut at " << cut;
        EXPECT_EQ(result->pixels.size(), whole->pixels.size()) << file << " cut at " << cut;
      } else {
        EXPECT_FALSE(result.error().empty()) << file;
      }
    }
    // Half of the file is never enough.
    const std::vector<uint8_t> half(data.begin(), data.begin() + data.size() / 2);
    const auto decoder = codec::make_decoder(half);
    EXPECT_TRUE(!decoder || !decoder->decode()) << file << " decoded from half its bytes";
  }
}

// The last scan of a progressive JPEG repeated until the file holds far more scans than any
// encoder writes: refused instead of decoded pass after pass.
TEST(Decoders, JpegWithEndlessScansIsRefused) {
  const auto data = read_bytes(image("jpeg_progressive.jpg"));
  ASSERT_TRUE(codec::decode_jpeg(data)) << "the progressive fixture itself decodes";
  const std::vector<uint8_t> sos = {0xFF, 0xDA}, eoi = {0xFF, 0xD9};
  const auto last_scan = std::find_end(data.begin(), data.end(), sos.begin(), sos.end());
  const auto end = std::find_end(data.begin(), data.end(), eoi.begin(), eoi.end());
  ASSERT_TRUE(last_scan != data.end() && end != data.end() && last_scan < end);
  std::vector<uint8_t> hostile(data.begin(), end);
  for (int i = 0; i < 600; ++i) hostile.insert(hostile.end(), last_scan, end);
  hostile.insert(hostile.end(), eoi.begin(), eoi.end());
  const auto result = codec::decode_jpeg(hostile);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "JPEG data has more progressive scans than its size allows");
}

// The same fixtures with a few bytes overwritten: an error or a whole picture, never a crash.
TEST(Decoders, CorruptFilesFailCleanly) {
  const char* files[] = {"quad.png",     "png_palette.png", "quad.jpg",           "jpeg_cmyk.jpg", "quad.gif",
                         "quad.webp",    "webp_lossy.webp", "webp_animated.webp", "quad.tif",      "tiff_16bit_lzw.tif",
                         "dds_dxt1.dds", "dds_rgba.dds",    "quad.bmp",           "bmp_rle8.bmp",  "ico_bmp.ico",
                         "ico_png.ico",  "quad.hdr",        "quad.exr",           "quad.qoi",      "pnm_p3.ppm",
                         "pnm_p7.pam",   "quad.ff"};
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const char* file : files) {
    const auto data = read_bytes(image(file));
    for (int variant = 0; variant < 60; ++variant) {
      auto bytes = data;
      for (int k = 0; k < 3; ++k) bytes[(next() >> 8) % bytes.size()] = uint8_t(next() >> 24);
      const auto decoder = codec::make_decoder(bytes);
      if (!decoder) continue;
      const auto result = decoder->decode();
      if (result) {
        EXPECT_EQ(result->pixels.size(), size_t(result->width) * result->height * 4) << file << " " << variant;
      } else {
        EXPECT_FALSE(result.error().empty()) << file << " " << variant;
      }
    }
  }
}

// ---- Headers that claim 60000 x 60000 pixels ----

void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put_be16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }
void put_le16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }

constexpr uint32_t kHuge = 60000;

std::vector<uint8_t> huge_png() {
  auto b = read_bytes(image("quad.png"));
  put_be32(b, 16, kHuge);
  put_be32(b, 20, kHuge);
  put_be32(b, 29, uint32_t(crc32(0, b.data() + 12, 17)));  // the IHDR chunk's CRC
  return b;
}
std::vector<uint8_t> huge_jpeg() {
  auto b = read_bytes(image("quad.jpg"));
  for (size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc1 || b[i + 1] == 0xc2)) {
      put_be16(b, i + 5, kHuge);
      put_be16(b, i + 7, kHuge);
      break;
    }
  return b;
}
std::vector<uint8_t> huge_gif() {
  auto b = read_bytes(image("quad.gif"));
  put_le16(b, 6, kHuge);
  put_le16(b, 8, kHuge);
  return b;
}
std::vector<uint8_t> huge_bmp() {
  auto b = read_bytes(image("quad.bmp"));
  put_le32(b, 18, kHuge);
  put_le32(b, 22, kHuge);
  return b;
}
std::vector<uint8_t> huge_dds(const char* file) {
  auto b = read_bytes(image(file));
  put_le32(b, 12, kHuge);
  put_le32(b, 16, kHuge);
  return b;
}
std::vector<uint8_t> huge_be_at_4(const char* file, size_t at) {
  auto b = read_bytes(image(file));
  put_be32(b, at, kHuge);
  put_be32(b, at + 4, kHuge);
  return b;
}
std::vector<uint8_t> huge_tiff() {
  auto b = read_bytes(image("quad.tif"));  // little-endian, as ImageMagick writes it
  const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
  const uint16_t count = uint16_t(b[ifd] | b[ifd + 1] << 8);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint16_t tag = uint16_t(b[e] | b[e + 1] << 8), type = uint16_t(b[e + 2] | b[e + 3] << 8);
    if (tag == 256 || tag == 257) {  // ImageWidth, ImageLength
      if (type == 3)
        put_le16(b, e + 8, kHuge);
      else
        put_le32(b, e + 8, kHuge);
    }
  }
  return b;
}
std::vector<uint8_t> with_prefix(std::string_view header, size_t body) {
  std::vector<uint8_t> b(header.begin(), header.end());
  b.resize(b.size() + body, 0x7f);
  return b;
}

// Says stop from its `from`-th question on; counts every question, from any thread.
StopCheck stop_at(std::atomic<int>& asked, int from) {
  return StopCheck([&asked, from] { return ++asked >= from; });
}

// Told to stop at its third question, a decode ends there with the stopped result; the next
// decode of the same bytes is whole and equal to one never asked to stop.
TEST(Decoders, StoppedDecodeEndsAtOnceAndTheNextOneIsWhole) {
  for (const char* file :
       {"tall.jpg", "tall_progressive.jpg", "tall.png", "tall_interlaced.png", "tall_strips.tif", "tall_tiles.tif"}) {
    SCOPED_TRACE(file);
    const auto data = read_bytes(image(file));
    const auto decoder = codec::make_decoder(data);
    ASSERT_TRUE(decoder);
    const auto whole = decoder->decode();
    ASSERT_TRUE(whole) << whole.error();
    std::atomic<int> asked = 0;
    const auto stopped = decoder->decode(stop_at(asked, 3));
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), codec::kDecodeStopped);
    EXPECT_EQ(asked, 3) << "went on past the stop";
    const auto again = decoder->decode();
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->pixels == whole->pixels);
  }
}

// Rows, interlace passes, strips and tiles each land in their place: the same picture as one
// read whole (red at the top, blue at the bottom).
TEST(Decoders, PicturesReadInPiecesMatchTheWholeOne) {
  const auto reference = codec::decode_png(read_bytes(image("tall.png")));
  ASSERT_TRUE(reference) << reference.error();
  EXPECT_TRUE(near(pixel(*reference, 0, 0), Rgba{255, 0, 0, 255}, 8));
  EXPECT_TRUE(near(pixel(*reference, 23, 95), Rgba{0, 0, 255, 255}, 8));
  for (const char* file : {"tall_interlaced.png", "tall_strips.tif", "tall_tiles.tif"}) {
    SCOPED_TRACE(file);
    const auto data = read_bytes(image(file));
    const auto decoded = codec::make_decoder(data)->decode();
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, reference->width);
    EXPECT_EQ(decoded->height, reference->height);
    EXPECT_TRUE(decoded->pixels == reference->pixels);
  }
}

// Libtiff premultiplies unassociated alpha; the colour must come out as stored.
TEST(Decoders, TiffUnassociatedAlphaStaysExact) {
  const auto image = codec::decode_tiff(read_bytes(fixture_dir() / "hostile" / "unassociated_alpha.tif"));
  ASSERT_TRUE(image) << image.error();
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(pixel(*image, x, y), (Rgba{240, 220, 50, 128}));
}

// Stopped part way, resampling gives nothing; never stopped, the same as the plain form.
TEST(BoxThumbnail, StoppedResamplingGivesNothing) {
  const auto source = codec::decode_png(read_bytes(image("tall.png")));
  ASSERT_TRUE(source);
  for (int from : {1, 5}) {
    std::atomic<int> asked = 0;
    EXPECT_FALSE(codec::box_thumbnail(*source, 6, 24, stop_at(asked, from))) << from;
  }
  const auto unstopped = codec::box_thumbnail(*source, 6, 24, StopCheck());
  ASSERT_TRUE(unstopped);
  EXPECT_TRUE(unstopped->pixels == codec::box_thumbnail(*source, 6, 24).pixels);
}

// Wider than one strip of the sampler, with a weight that changes inside every target pixel.
TEST(BoxThumbnail, WideSourcesAverageLikeNarrowOnes) {
  std::vector<uint8_t> row(30001);
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i % 251);
  const auto out = codec::box_thumbnail(grey_row(row), 7, 1);
  const double scale = double(row.size()) / 7;
  for (uint32_t t = 0; t < 7; ++t) {
    double sum = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      const double covered = std::min<double>((t + 1) * scale, i + 1) - std::max<double>(t * scale, i);
      if (covered > 0) sum += row[i] * covered;
    }
    EXPECT_NEAR(pixel(out, t, 0).r, sum / scale, 1.0) << t;
  }
}

TEST(Decoders, HugeHeaderFailsWithoutAllocating) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"PNG", huge_png()},
      {"JPEG", huge_jpeg()},
      {"GIF", huge_gif()},
      {"BMP", huge_bmp()},
      {"DDS", huge_dds("dds_rgba.dds")},
      {"DDS DXT1", huge_dds("dds_dxt1.dds")},
      {"TIFF", huge_tiff()},
      {"QOI", huge_be_at_4("quad.qoi", 4)},
      {"Farbfeld", huge_be_at_4("quad.ff", 8)},
      {"PNM", with_prefix("P6\n60000 60000\n255\n", 64)},
      {"PAM", with_prefix("P7\nWIDTH 60000\nHEIGHT 60000\nDEPTH 4\nMAXVAL 255\nENDHDR\n", 64)},
      {"HDR", with_prefix("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 60000 +X 60000\n", 64)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "huge";
    write_bytes(path, c.data);
    const auto full = load_full(path);
    ASSERT_FALSE(full) << c.what;
    EXPECT_EQ(full.error(), "Image decode failed: image of 60000 x 60000 pixels exceeds the 512 MiB memory limit")
        << c.what;
    const auto thumb = load_thumbnail(path, 512, 384);
    ASSERT_FALSE(thumb) << c.what;
    EXPECT_TRUE(thumb.error().starts_with("Decode error: ")) << c.what << ": " << thumb.error();
  }
}

// A header whose picture the body cannot hold is refused before the picture is made: a short file
// does not cost the memory its header asks for (11000 x 11000 pixels here, 484 MB).
TEST(Decoders, ShortBodyFailsBeforeThePictureIsMade) {
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    const char* error;
  } cases[] = {
      {"Farbfeld", concat({text("farbfeld"), be32(11000), be32(11000), std::vector<uint8_t>(64)}),
       "Farbfeld data is truncated"},
      {"PNM", concat({text("P6\n11000 11000\n255\n"), std::vector<uint8_t>(64)}), "PNM data is truncated"},
      {"PAM", concat({text("P7\nWIDTH 11000\nHEIGHT 11000\nDEPTH 4\nMAXVAL 255\nENDHDR\n"), std::vector<uint8_t>(64)}),
       "PNM data is truncated"},
  };
  for (const auto& c : cases) {
    const auto decoder = codec::make_decoder(c.data);
    ASSERT_TRUE(decoder) << c.what;
    codec::DecodeResult result;
    const size_t largest = largest_allocation([&] { result = decoder->decode(); });
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_LT(largest, size_t(1) << 20) << c.what;
  }
}

}  // namespace
}  // namespace kavlo
