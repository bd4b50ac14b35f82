/*
 * Exercises the image loaders from outside against fixture files. It covers full decodes of each
 * listed format, EXIF orientation, the JPEG first look and reduced decodes, the shown and
 * screen-copy loads, thumbnails, the HEIC path and the video placeholder. It also checks the exact
 * error texts and the refusal of pipes, devices and oversized files. Most picture checks compare
 * the colour quadrant_colours gives for each quadrant within a tolerance per format, so lossy
 * formats can pass. Files that must be cut, renamed or specially typed are built in a TempDir per
 * test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "first_look.h"
#include "image_decode.h"
#include "platform/codec.h"
#include "platform/codec/encode.h"
#include "screen_copy.h"
#include "support/files.h"
#include "support/image_checks.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Fixture pictures live under images/ in the fixture directory; hostile() further down does the
// same for hostile/.
fs::path image(const char* name) { return fixture_dir() / "images" / name; }

// Most fixtures hold one picture split into four colours. Each Quads lists them in the order
// quadrant_colours returns them: red, lime, then blue, yellow. kHalfAlpha keeps the colours at
// alpha 128, kGrey and kGreyHalfAlpha hold the levels the grey fixtures contain, and kMono those
// of the black-and-white ones.
constexpr Rgba kRed{255, 0, 0, 255}, kLime{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255};
using Quads = std::array<Rgba, 4>;
constexpr Quads kColour{kRed, kLime, kBlue, kYellow};
constexpr Quads kHalfAlpha{Rgba{255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 255, 0, 128}};
constexpr Quads kGrey{Rgba{54, 54, 54, 255}, {182, 182, 182, 255}, {18, 18, 18, 255}, {236, 236, 236, 255}};
constexpr Quads kGreyHalfAlpha{Rgba{54, 54, 54, 128}, {182, 182, 182, 128}, {18, 18, 18, 128}, {236, 236, 236, 128}};
constexpr Quads kMono{Rgba{255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}};

// Checks all four quadrants rather than stopping at the first miss, so one failure lists every
// wrong quadrant with the file name and both colours; tolerance goes to near() unchanged.
void expect_quadrants(const RgbaImage& img, const Quads& expected, int tolerance, const std::string& what) {
  const auto got = quadrant_colours(img);
  for (int q = 0; q < 4; ++q)
    EXPECT_TRUE(near(got[q], expected[q], tolerance))
        << what << " quadrant " << q << ": " << testing::PrintToString(got[q]) << " expected "
        << testing::PrintToString(expected[q]);
}

// One fixture, the size it must decode to, its quadrant colours and how far each may stray: 0 for
// lossless files, more for lossy or converted ones, such as 24 for JPEG and 40 for lossy WebP.
struct FormatCase {
  const char* file;
  uint32_t width, height;
  Quads colours;
  int tolerance;
};

// Every fixture format and variant the loader is expected to read: palette, grey, 16-bit, alpha,
// interlaced, RLE, block-compressed, PNM P1 to P7 and others. The concurrency test reuses this
// table, so a new entry is checked both alone and under contention.
const FormatCase kFormats[] = {
    {"quad.png", 16, 12, kColour, 0},           {"png_palette.png", 16, 12, kColour, 0},
    {"png_gray.png", 16, 12, kGrey, 0},         {"png_gray_alpha.png", 16, 12, kGreyHalfAlpha, 0},
    {"png_16bit.png", 16, 12, kColour, 0},      {"png_rgba.png", 16, 12, kHalfAlpha, 0},
    {"quad.jpg", 16, 12, kColour, 24},          {"jpeg_gray.jpg", 16, 12, kGrey, 8},
    {"jpeg_cmyk.jpg", 16, 12, kColour, 24},     {"quad.gif", 16, 12, kColour, 0},
    {"gif_interlaced.gif", 16, 12, kColour, 0}, {"quad.webp", 16, 12, kColour, 0},
    {"webp_lossy.webp", 16, 12, kColour, 40},   {"webp_animated.webp", 16, 12, kColour, 0},
    {"quad.tif", 16, 12, kColour, 0},           {"tiff_16bit_lzw.tif", 16, 12, kColour, 0},
    {"tiff_rgba.tif", 16, 12, kHalfAlpha, 1},   {"dds_rgba.dds", 16, 12, kColour, 0},
    {"dds_dxt1.dds", 16, 12, kColour, 8},       {"dds_dxt5.dds", 16, 12, kHalfAlpha, 8},
    {"quad.bmp", 16, 12, kColour, 0},           {"bmp_palette.bmp", 16, 12, kColour, 0},
    {"bmp_rle8.bmp", 16, 12, kColour, 0},       {"bmp_1bit.bmp", 16, 12, kMono, 0},
    {"bmp_565.bmp", 16, 12, kColour, 0},        {"bmp_rgba.bmp", 16, 12, kHalfAlpha, 0},
    {"ico_bmp.ico", 32, 32, kColour, 0},  // the larger of its two entries
    {"ico_png.ico", 32, 32, kColour, 0},        {"quad.hdr", 16, 12, kColour, 2},
    {"quad.exr", 16, 12, kColour, 24},  // the writer leaves traces of the other channels
    {"quad.qoi", 16, 12, kColour, 0},           {"pnm_p1.pbm", 16, 12, kMono, 0},
    {"pnm_p2.pgm", 16, 12, kGrey, 1},           {"pnm_p3.ppm", 16, 12, kColour, 0},
    {"pnm_p4.pbm", 16, 12, kMono, 0},           {"pnm_p5.pgm", 16, 12, kGrey, 1},
    {"pnm_p6.ppm", 16, 12, kColour, 0},         {"pnm_p6_16bit.ppm", 16, 12, kColour, 0},
    {"pnm_p7.pam", 16, 12, kHalfAlpha, 0},      {"pnm_p7_bw.pam", 16, 12, kMono, 0},
    {"quad.ff", 16, 12, kHalfAlpha, 0},
};

// load_full reports both the picture size and the decoded image. Both must match and the buffer
// must hold exactly four bytes per pixel before quadrants are sampled, so a short buffer stops the
// case instead of being read.
TEST(LoadFull, EveryFormatDecodesToItsSizeAndColours) {
  for (const auto& c : kFormats) {
    const auto loaded = load_full(image(c.file));
    ASSERT_TRUE(loaded) << c.file << ": " << loaded.error();
    EXPECT_EQ(loaded->width, c.width) << c.file;
    EXPECT_EQ(loaded->height, c.height) << c.file;
    ASSERT_EQ(loaded->image.width, c.width) << c.file;
    ASSERT_EQ(loaded->image.height, c.height) << c.file;
    ASSERT_EQ(loaded->image.pixels.size(), size_t(c.width) * c.height * 4) << c.file;
    expect_quadrants(loaded->image, c.colours, c.tolerance, c.file);
  }
}

TEST(LoadFull, ConcurrentCallsGiveTheSamePictures) {
  // The loader threads decode at the same time: no decoder may keep state between calls.
  std::vector<RgbaImage> expected;
  // The reference pictures are decoded one at a time, before any thread starts.
  for (const auto& c : kFormats) expected.push_back(load_full(image(c.file))->image);
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same int and no lock is needed; the final
  // comparison also shows which thread saw a difference.
  std::vector<int> mismatches(5, 0);
  for (int t = 0; t < 5; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(kFormats); ++i) {
          // Each thread starts 7 files further along the table, so thread 2 begins at index 14;
          // the threads do not decode the same file in lockstep, and each still covers the whole
          // table three times.
          const size_t k = (i + size_t(t) * 7) % std::size(kFormats);
          const auto loaded = load_full(image(kFormats[k].file));
          if (!loaded || loaded->image.pixels != expected[k].pixels) ++mismatches[t];
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(5, 0));
}

// The record must carry the path exactly as given, the bare file name as text and the size on disk
// in bytes.
TEST(LoadFull, RecordsPathNameAndFileSize) {
  const fs::path path = image("quad.png");
  const auto loaded = load_full(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->path, path);
  EXPECT_EQ(loaded->name, "quad.png");
  EXPECT_EQ(loaded->file_size, fs::file_size(path));
}

// The bytes 0xff and 0xfe never occur in UTF-8, so the name cannot be turned into text. The
// picture must still load, with the name unknown.
TEST(LoadFull, NameThatIsNotUtf8IsUnknown) {
  TempDir dir;
  const fs::path path = dir.path() / "bad\xff\xfe.png";
  fs::copy_file(image("quad.png"), path);
  const auto loaded = load_full(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->name, "unknown");
}

TEST(LoadFull, APipeIsRefusedEvenWithContentWaiting) {
  // A pipe has no length of its own and may never end: only regular files are read.
  TempDir dir;
  const fs::path path = dir.path() / "pipe.png";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int writer = ::open(path.c_str(), O_RDWR);  // a writer that does not block the test
  ASSERT_GE(writer, 0);
  const auto bytes = read_bytes(image("quad.png"));
  // The whole PNG waits in the pipe before the load, so the refusal cannot come from an empty read
  // and must come from the file type.
  ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  const auto loaded = load_full(path);
  ::close(writer);
  // The writer is closed before the assertions, because a failing ASSERT returns from the test at
  // once.
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Could not read file: not a regular file");
}

// Each file carries the other format's extension; both must decode, and 24 allows for the JPEG
// content's loss in either file.
TEST(LoadFull, FormatComesFromTheContentNotTheName) {
  TempDir dir;
  fs::copy_file(image("quad.png"), dir.path() / "photo.jpg");
  fs::copy_file(image("quad.jpg"), dir.path() / "photo.png");
  for (const char* name : {"photo.jpg", "photo.png"}) {
    const auto loaded = load_full(dir.path() / name);
    ASSERT_TRUE(loaded) << name << ": " << loaded.error();
    expect_quadrants(loaded->image, kColour, 24, name);
  }
}

// Which quadrant colour lands where once the picture is upright, for EXIF values 1..8 of the
// 16 x 8 picture red, lime / blue, yellow.
struct OrientCase {
  int value;
  uint32_t width, height;
  Quads colours;
};
// Values 5 to 8 swap the sides, so the 16 x 8 picture comes out 8 x 16. For value 6 the quarter
// turn clockwise moves the bottom-left blue to the top left and the top-left red to the top right.
const OrientCase kOrientations[] = {
    {1, 16, 8, {kRed, kLime, kBlue, kYellow}}, {2, 16, 8, {kLime, kRed, kYellow, kBlue}},
    {3, 16, 8, {kYellow, kBlue, kLime, kRed}}, {4, 16, 8, {kBlue, kYellow, kRed, kLime}},
    {5, 8, 16, {kRed, kBlue, kLime, kYellow}}, {6, 8, 16, {kBlue, kRed, kYellow, kLime}},
    {7, 8, 16, {kYellow, kLime, kBlue, kRed}}, {8, 8, 16, {kLime, kYellow, kRed, kBlue}},
};

// Each orientation is checked in JPEG, PNG and TIFF, since each container stores the EXIF tag in
// its own way. The reported width and height must be the upright ones.
TEST(LoadFull, EveryOrientationTurnsThePictureUpright) {
  for (const char* ext : {"jpg", "png", "tif"}) {
    for (const auto& c : kOrientations) {
      const std::string file = "orient_" + std::to_string(c.value) + "." + ext;
      const auto loaded = load_full(image(file.c_str()));
      ASSERT_TRUE(loaded) << file << ": " << loaded.error();
      EXPECT_EQ(loaded->width, c.width) << file;
      EXPECT_EQ(loaded->height, c.height) << file;
      expect_quadrants(loaded->image, c.colours, 24, file);
    }
  }
}

TEST(LoadFirstLook, JpegsGetTheSmallestReducedDecodeNearlyAsLargeAsTheFit) {
  // box is the area to fill. look is the reduced decode expected back, and width and height are
  // the full upright size reported with it. quad.jpg, 16 x 12, fits a 9 x 6 box at 8 x 6, exactly
  // its 1/2 decode. In 10 x 8 it fits at 10 x 7.5, where 1/2 falls short, so only the whole would
  // do. wide_100x50 in 27 wide gets 1/4, 25 wide, since 25 is at least 24.3, nine tenths of 27,
  // but under 25.2 for 28.
  const struct {
    const char* file;
    uint32_t box_w, box_h;
    uint32_t look_w, look_h;  // 0: no first look
    uint32_t width, height;
    Quads colours;
  } cases[] = {
      {"quad.jpg", 2, 2, 2, 2, 16, 12, kColour},                           // 1/8, sides rounded up
      {"quad.jpg", 4, 3, 4, 3, 16, 12, kColour},                           // 1/4
      {"quad.jpg", 9, 6, 8, 6, 16, 12, kColour},                           // 1/2: the height decides
      {"quad.jpg", 10, 8, 16, 12, 16, 12, kColour},                        // only the whole picture would do
      {"wide_100x50.jpg", 27, 50, 25, 13, 100, 50, kColour},               // 1/4 is within a tenth of 27 wide
      {"wide_100x50.jpg", 28, 50, 50, 25, 100, 50, kColour},               // but not of 28
      {"orient_6.jpg", 4, 8, 4, 8, 8, 16, {kBlue, kRed, kYellow, kLime}},  // upright
      {"quad.png", 4, 3, 0, 0, 0, 0, kColour},                             // no cheap reduction
      {"missing.jpg", 4, 3, 0, 0, 0, 0, kColour},
  };
  for (const auto& c : cases) {
    const auto look = load_first_look(image(c.file), c.box_w, c.box_h);
    const std::string what = std::string(c.file) + " in " + std::to_string(c.box_w) + "x" + std::to_string(c.box_h);
    // A zero look width marks the cases that must give nothing: a PNG, which has no cheap reduced
    // decode, and a missing file.
    if (c.look_w == 0) {
      EXPECT_FALSE(look) << what;
      continue;
    }
    ASSERT_TRUE(look) << what;
    EXPECT_EQ(look->image.width, c.look_w) << what;
    EXPECT_EQ(look->image.height, c.look_h) << what;
    EXPECT_EQ(look->width, c.width) << what;
    EXPECT_EQ(look->height, c.height) << what;
    // A first look carries the same name and file size fields as a full load.
    EXPECT_EQ(look->name, c.file);
    EXPECT_EQ(look->file_size, fs::file_size(image(c.file)));
    // Only looks at least 4 wide are sampled, and their tolerance of 48 is twice that of a full
    // JPEG decode.
    if (c.look_w >= 4) expect_quadrants(look->image, c.colours, 48, what);
  }
}

TEST(LoadReducedJpeg, LargeJpegsGiveTheirFittedCopyAloneWithTheFullSize) {
  // copy is the screen copy expected, fitted exactly to the box rather than left at the decoder's
  // 1/n size: plasma_turned_6, 1200 x 1600 upright, fits 400 x 300 at 225 x 300. A zero copy means
  // no result at all: a picture that already fits, one whose 1/2 decode would be too small
  // (quad.jpg in 10 x 8), a PNG, or a missing file.
  const struct {
    fs::path file;
    uint32_t box_w, box_h;
    uint32_t copy_w, copy_h;  // 0: none, the whole picture is decoded instead
    uint32_t width, height;
  } cases[] = {
      {image("quad.jpg"), 9, 6, 8, 6, 16, 12},
      {image("quad.jpg"), 16, 12, 0, 0, 0, 0},  // fits: nothing to reduce
      {image("quad.jpg"), 10, 8, 0, 0, 0, 0},   // half the size is too small
      {image("orient_6.jpg"), 4, 8, 4, 8, 8, 16},
      {fixture_dir() / "photos" / "plasma_turned_6.jpg", 400, 300, 225, 300, 1200, 1600},  // upright
      {fixture_dir() / "photos" / "plasma_odd.jpg", 600, 600, 600, 401, 1203, 805},
      {image("quad.png"), 4, 3, 0, 0, 0, 0},
      {image("missing.jpg"), 4, 3, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string what =
        c.file.filename().string() + " in " + std::to_string(c.box_w) + "x" + std::to_string(c.box_h);
    const auto reduced = load_reduced_jpeg(c.file, c.box_w, c.box_h);
    if (c.copy_w == 0) {
      EXPECT_FALSE(reduced) << what;
      continue;
    }
    ASSERT_TRUE(reduced) << what;
    // The full picture is not kept: only the screen copy holds pixels, while width and height
    // still report the full upright size.
    EXPECT_TRUE(reduced->image.pixels.empty()) << what;
    EXPECT_EQ(reduced->screen->width, c.copy_w) << what;
    EXPECT_EQ(reduced->screen->height, c.copy_h) << what;
    EXPECT_EQ(reduced->screen->pixels.size(), size_t(c.copy_w) * c.copy_h * 4) << what;
    EXPECT_EQ(reduced->width, c.width) << what;
    EXPECT_EQ(reduced->height, c.height) << what;
    EXPECT_EQ(reduced->path, c.file);
    EXPECT_EQ(reduced->name, c.file.filename().string());
    EXPECT_EQ(reduced->file_size, fs::file_size(c.file));
  }
  // The copy of an orientation-6 file must already be upright, with blue at the top left.
  const auto turned = load_reduced_jpeg(image("orient_6.jpg"), 4, 8);
  ASSERT_TRUE(turned);
  expect_quadrants(*turned->screen, {kBlue, kRed, kYellow, kLime}, 48, "orient_6.jpg upright");
}

// What the fitted view is given: a large JPEG only as its copy from the decoder's reduction, a
// large PNG whole with its copy (its decode made the whole anyway), a small picture whole; the
// screen copy alone of each for a neighbour. A stopped decode gives neither a copy nor the whole.
TEST(LoadShown, DecodesOnlyWhatTheFittedViewNeeds) {
  TempDir dir;
  const fs::path png = dir.path() / "wide.png";
  // A 4000 x 1000 PNG of uniform bytes is built at run time, so a large picture that is not a JPEG
  // needs no fixture.
  const RgbaImage wide{4000, 1000, PixelBytes(size_t(4000) * 1000 * 4, 200)};
  const auto encoded = codec::encode_png(wide);
  ASSERT_TRUE(encoded);
  write_bytes(png, *encoded);
  // The expected copy sizes come from this box through thumbnail_size rather than from fixed
  // numbers.
  const ScreenBox box = screen_copy_box();
  // whole_when_shown: load_shown keeps the full pixels; copy: both loads carry a screen copy.
  struct Case {
    fs::path file;
    uint32_t width, height;
    bool whole_when_shown, copy;
  } cases[] = {
      {fixture_dir() / "app" / "photos24" / "p1.jpg", 6000, 4000, false, true},
      {png, 4000, 1000, true, true},
      {image("quad.jpg"), 16, 12, true, false},
  };
  // A stop check that answers true at once; a stopped load must give kDecodeStopped, not a partial
  // picture.
  const StopCheck stopped([] { return true; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const auto shown = load_shown(c.file);
    const auto copy = load_screen_copy(c.file);
    ASSERT_TRUE(shown && copy);
    // load_shown and load_screen_copy must agree on the full size and on whether a screen copy
    // exists, and on its fitted size.
    for (const LoadedImage* loaded : {&*shown, &*copy}) {
      EXPECT_EQ(loaded->width, c.width);
      EXPECT_EQ(loaded->height, c.height);
      ASSERT_EQ(bool(loaded->screen), c.copy);
      if (!c.copy) continue;
      const auto [w, h] = thumbnail_size(c.width, c.height, box.width, box.height);
      EXPECT_EQ(loaded->screen->width, w);
      EXPECT_EQ(loaded->screen->height, h);
    }
    // For the large JPEG the shown load holds no full pixels at all, only the copy; the PNG and
    // the small JPEG keep theirs.
    EXPECT_EQ(shown->image.pixels.size(), c.whole_when_shown ? size_t(c.width) * c.height * 4 : 0);
    // The screen-copy load keeps full pixels only when it has no copy, as for the small quad.jpg.
    EXPECT_EQ(copy->image.pixels.empty(), c.copy);
    // Only the cases that make a screen copy are run again with the stop check.
    if (c.copy) {
      const auto none = load_shown(c.file, stopped);
      ASSERT_FALSE(none);
      EXPECT_EQ(none.error(), codec::kDecodeStopped);
    }
  }
}

// Two damaged JPEGs must give no first look. One is the first half of a real file. The other is a
// start-of-image marker plus an APP0 marker whose length field is 2, with nothing after it.
TEST(LoadFirstLook, DamagedJpegGivesNone) {
  TempDir dir;
  const auto bytes = read_bytes(image("quad.jpg"));
  const fs::path cut = dir.path() / "cut.jpg";
  write_bytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  EXPECT_FALSE(load_first_look(cut, 2, 2));
  const fs::path header_only = dir.path() / "header.jpg";
  write_bytes(header_only, std::vector<uint8_t>{0xff, 0xd8, 0xff, 0xe0, 0, 2});
  EXPECT_FALSE(load_first_look(header_only, 2, 2));
}

TEST(LoadFirstLook, OtherFilesAreNotReadBeyondTheirFirstBytes) {
  // A pipe stands for a long video: its writer stays open, so reading it whole would not end.
  TempDir dir;
  const fs::path pipe = dir.path() / "movie.jpg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int writer = ::open(pipe.c_str(), O_RDWR);  // stays open, so reading it whole would not end
  ASSERT_GE(writer, 0);
  const std::string head(4096, 'v');
  ASSERT_EQ(::write(writer, head.data(), head.size()), ssize_t(head.size()));
  // The load runs on its own thread, so a hang shows as a 10-second timeout instead of stalling
  // the test binary. Closing the only writer afterwards lets a blocked read see end of file.
  auto look = std::async(std::launch::async, [&] { return load_first_look(pipe, 2, 2); });
  const bool returned = look.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ::close(writer);
  ASSERT_TRUE(returned);
  // 4096 bytes of the letter v are no image header, so there must be no result.
  EXPECT_FALSE(look.get());
}

struct FailureCase {
  const char* file;
  const char* full;
  const char* thumbnail;
};

// Each failure text names the step that failed, and the full load and the thumbnail word the steps
// differently: Decoder init failed or Decoder error, Image decode failed or Decode error, Could
// not read file or Read error.
TEST(LoadFull, FailuresCarryTheirStepsText) {
  TempDir dir;
  // clip.mp4 holds only text, so no still can be taken from it and it is read as an image.
  std::ofstream(dir.path() / "clip.mp4") << "not a video";
  const auto png = read_bytes(image("quad.png"));
  // The first 60 bytes of a PNG are recognised as PNG, but the data stops short, giving the
  // truncation error.
  write_bytes(dir.path() / "cut.png", {png.begin(), png.begin() + 60});
  fs::copy_file(image("quad.heic"), dir.path() / "photo.jpg");
  // std::filesystem treats .heic as a file name with no extension, so this HEIC content is not
  // sent to the HEIC path either.
  fs::copy_file(image("quad.heic"), dir.path() / ".heic");
  // A directory named like a PNG must fail with the system's own text, Is a directory.
  fs::create_directory(dir.path() / "folder.png");
  const std::string unknown = "the image format could not be determined";
  // Each row is the path, the full-load error, then the thumbnail error.
  const std::string cases[][3] = {
      {image("quad.tga"), "Decoder init failed: " + unknown, "Decoder error: " + unknown},
      {image("empty.png"), "Decoder init failed: " + unknown, "Decoder error: " + unknown},
      {image("fake.avif"), "Decoder init failed: the AVIF format is not supported",
       "Decoder error: the AVIF format is not supported"},
      // HEIF content takes the standard path unless the name says HEIF.
      {dir.path() / "photo.jpg", "Decoder init failed: " + unknown, "Decoder error: " + unknown},
      {dir.path() / ".heic", "Decoder init failed: " + unknown, "Decoder error: " + unknown},
      {dir.path() / "cut.png", "Image decode failed: PNG data is truncated", "Decode error: PNG data is truncated"},
      {dir.path() / "missing.png", "Could not read file: No such file or directory",
       "Read error: No such file or directory"},
      {dir.path() / "folder.png", "Could not read file: Is a directory", "Read error: Is a directory"},
  };
  for (const auto& c : cases) {
    const auto full = load_full(c[0]);
    ASSERT_FALSE(full) << c[0];
    EXPECT_EQ(full.error(), c[1]);
    const auto thumb = load_thumbnail(c[0], 512, 384);
    ASSERT_FALSE(thumb) << c[0];
    EXPECT_EQ(thumb.error(), c[2]);
  }
  // A video whose still cannot be grabbed is read as an image.
  const auto video = load_full(dir.path() / "clip.mp4");
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error(), "Decoder init failed: " + unknown);
}

// Thumbnails keep the aspect ratio and are enlarged when smaller than the box. 100 x 50 becomes
// 512 x 256 in 512 x 384, and 1 x 1 in a 1 x 1 box, where the height of 0.5 still gives 1.
// orient_6.jpg is 8 x 16 upright, so 384 tall means 192 wide.
TEST(LoadThumbnail, FitsTheBoxEnlargingSmallPictures) {
  struct Case {
    const char* file;
    uint32_t box_w, box_h, width, height;
  } cases[] = {
      {"wide_100x50.png", 512, 384, 512, 256}, {"wide_100x50.png", 10, 10, 10, 5}, {"wide_100x50.png", 1, 1, 1, 1},
      {"quad.png", 512, 384, 512, 384},        {"quad.jpg", 8, 100, 8, 6},         {"orient_6.jpg", 512, 384, 192, 384},
  };
  for (const auto& c : cases) {
    const auto thumb = load_thumbnail(image(c.file), c.box_w, c.box_h);
    ASSERT_TRUE(thumb) << c.file << ": " << thumb.error();
    EXPECT_EQ(thumb->width, c.width) << c.file << " in " << c.box_w << "x" << c.box_h;
    EXPECT_EQ(thumb->height, c.height) << c.file << " in " << c.box_w << "x" << c.box_h;
    // Four bytes per pixel, so the buffer matches the reported size.
    ASSERT_EQ(thumb->pixels.size(), size_t(thumb->width) * thumb->height * 4);
  }
  // Upright before it is reduced: orientation 6 puts blue top left.
  const auto turned = load_thumbnail(image("orient_6.jpg"), 512, 384);
  expect_quadrants(*turned, kOrientations[5].colours, 24, "orient_6.jpg thumbnail");
  const auto wide = load_thumbnail(image("wide_100x50.png"), 512, 384);
  // Enlarging the 100 x 50 picture must keep its four colours exact, at tolerance 0.
  expect_quadrants(*wide, kColour, 0, "wide thumbnail");
}

TEST(LoadThumbnail, JpegIsDecodedAtTheLargestReductionThatStillCoversTheUprightThumbnail) {
  // denom is the JPEG reduction expected, and the cases expect one of 8, 4, 2 and 1: the largest
  // whose stored sides, divided and rounded up, still cover the thumbnail of the upright picture.
  // 4000 x 3000 in 512 x 384 needs 512 x 384, and 1/8 gives 500 x 375, so 1/4. For 1600 x 1200,
  // 1/2 is 800 x 600 but 1/4 only 400 x 300, so 2. A side under 8, or an empty picture, gives 1.
  const struct {
    uint32_t stored_w, stored_h;
    std::optional<uint8_t> orientation;
    uint32_t box_w, box_h;
    unsigned denom;
  } cases[] = {
      {4000, 3000, std::nullopt, 512, 384, 4},  // 1/8 gives 500 x 375
      {4096, 3072, std::nullopt, 512, 384, 8},  // exactly the thumbnail
      {4095, 3071, std::nullopt, 512, 384, 8},  // the decoder rounds its sides up
      {4000, 3000, 3, 512, 384, 4},             // half a turn keeps the sides
      {4000, 3000, 6, 512, 384, 8},             // upright 3000 x 4000: thumbnail 288 x 384
      {4000, 3000, 6, 1024, 768, 4},            // 1/4 is 750 x 1000 upright, 576 x 768 needed
      {3000, 4000, 8, 512, 384, 4},             // upright 4000 x 3000
      {3000, 4000, 5, 512, 384, 4},
      {3000, 4000, 7, 512, 384, 4},
      {1600, 1200, std::nullopt, 512, 384, 2},
      {1000, 750, std::nullopt, 512, 384, 1},    // 1/2 is smaller than the thumbnail
      {100, 50, std::nullopt, 512, 384, 1},      // enlarged
      {12000, 1000, std::nullopt, 512, 384, 8},  // a panorama: the width decides
      {16, 12, std::nullopt, 8, 100, 2},
      {4096, 7, std::nullopt, 512, 384, 1},  // thinner than a block
      {7, 4096, 6, 512, 384, 1},
      {0, 0, std::nullopt, 512, 384, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jpeg_thumbnail_denominator(c.stored_w, c.stored_h, c.orientation, c.box_w, c.box_h), c.denom)
        << c.stored_w << "x" << c.stored_h << " orientation " << int(c.orientation.value_or(0)) << " in " << c.box_w
        << "x" << c.box_h;
  }
}

// The reduced decode averages blocks itself, so the thumbnail is nearly the box average of the
// full picture: compared with the full decode reduced by the same sampler, upright.
TEST(LoadThumbnail, ReducedJpegDecodeDiffersFromTheFullDecodeByAFewLevelsAtMost) {
  constexpr int kMaxDifference = 12;          // measured up to 10, at single pixels of fine detail
  constexpr double kMaxMeanDifference = 1.5;  // measured up to 1.07
  const char* photos[] = {"plasma_420.jpg",      "plasma_444_progressive.jpg", "plasma_odd.jpg",
                          "plasma_turned_6.jpg", "plasma_turned_8.jpg",        "plasma_flipped_3.jpg"};
  // Landscape and portrait boxes, so each photo, turned or not, is fitted with its width deciding
  // in some boxes and its height in others.
  const std::pair<uint32_t, uint32_t> boxes[] = {{512, 384}, {400, 300}, {200, 150}, {150, 200}};
  for (const char* name : photos) {
    const fs::path photo = fixture_dir() / "photos" / name;
    const auto full = load_full(photo);
    ASSERT_TRUE(full) << name << ": " << full.error();
    for (const auto& [box_w, box_h] : boxes) {
      const std::string what = std::string(name) + " in " + std::to_string(box_w) + "x" + std::to_string(box_h);
      const auto thumb = load_thumbnail(photo, box_w, box_h);
      ASSERT_TRUE(thumb) << what << ": " << thumb.error();
      // The thumbnail must be the rounded fit of the full upright size: plasma_odd, 1203 x 805, in
      // 512 x 384 takes the ratio 512 / 1203, giving 512 x 343 from 342.6.
      const double ratio = std::min(double(box_w) / full->width, double(box_h) / full->height);
      EXPECT_EQ(thumb->width, uint32_t(std::round(full->width * ratio))) << what;
      EXPECT_EQ(thumb->height, uint32_t(std::round(full->height * ratio))) << what;
      // The reference is the full decode shrunk by box_thumbnail to the same size, so what differs
      // is only the reduced JPEG decode.
      const RgbaImage reference = codec::box_thumbnail(full->image, thumb->width, thumb->height);
      int worst = 0;
      double total = 0;
      // Every byte, alpha included, counts toward both the worst and the mean difference.
      for (size_t i = 0; i < thumb->pixels.size(); ++i) {
        const int difference = std::abs(int(thumb->pixels[i]) - int(reference.pixels[i]));
        worst = std::max(worst, difference);
        total += difference;
      }
      EXPECT_LE(worst, kMaxDifference) << what;
      EXPECT_LE(total / double(thumb->pixels.size()), kMaxMeanDifference) << what;
    }
  }
}

// Thinner than a block of 8, a JPEG's reduced pixels would average the encoder's padding in:
// such pictures are decoded whole and reduced by the box filter alone.
TEST(LoadThumbnail, JpegThinnerThanABlockIsTheBoxAverageOfItsFullDecode) {
  for (const char* name : {"stripes_4096x3.jpg", "stripes_3x4096.jpg", "plasma_2000x7.jpg"}) {
    const fs::path photo = fixture_dir() / "photos" / name;
    const auto full = load_full(photo);
    ASSERT_TRUE(full) << name << ": " << full.error();
    const auto thumb = load_thumbnail(photo, 512, 384);
    ASSERT_TRUE(thumb) << name << ": " << thumb.error();
    const auto [w, h] = thumbnail_size(full->width, full->height, 512, 384);
    EXPECT_EQ(thumb->width, w) << name;
    EXPECT_EQ(thumb->height, h) << name;
    // Equality is exact: the thumbnail must be the box filter's result on the full decode, with no
    // reduced JPEG decode involved.
    EXPECT_TRUE(thumb->pixels == codec::box_thumbnail(full->image, w, h).pixels) << name;
  }
}

TEST(LoadThumbnail, VideoThatCannotBeSampledGivesThePlaceholder) {
  TempDir dir;
  std::ofstream(dir.path() / "clip.MOV") << "not a video";
  // The upper-case .MOV must be taken as video too; both the unreadable clip and the missing file
  // give the placeholder instead of an error.
  for (const fs::path& path : {dir.path() / "clip.MOV", dir.path() / "missing.mp4"}) {
    const auto thumb = load_thumbnail(path, 512, 384);
    ASSERT_TRUE(thumb) << path;
    EXPECT_EQ(thumb->pixels, video_placeholder(512, 384).pixels);
  }
}

TEST(DecodeHeic, DecodesColourAndAlpha) {
  const auto rgb = decode_heic(read_bytes(image("quad.heic")));
  ASSERT_TRUE(rgb) << rgb.error();
  EXPECT_EQ(rgb->width, 64u);
  EXPECT_EQ(rgb->height, 48u);
  // HEIC is lossy, hence 40; quad.heic is 64 x 48, larger than the 16 x 12 fixtures.
  expect_quadrants(*rgb, kColour, 40, "quad.heic");
  const auto rgba = decode_heic(read_bytes(image("heic_rgba.heic")));
  ASSERT_TRUE(rgba) << rgba.error();
  expect_quadrants(*rgba, kHalfAlpha, 40, "heic_rgba.heic");
}

// Each test runs in a process of its own, so these threads race to load the decoder.
TEST(DecodeHeic, ThreadsDecodingTheFirstPictureAtOnceAllSucceed) {
  const auto bytes = read_bytes(image("quad.heic"));
  constexpr int kThreads = 8;
  // The latch releases all eight threads together, so their first decode calls overlap as closely
  // as possible.
  std::latch start(kThreads);
  std::vector<std::expected<RgbaImage, std::string>> results(kThreads);
  std::vector<std::thread> threads;
  // Each thread captures its own result slot by reference and writes only that slot, so no lock is
  // needed.
  for (auto& result : results)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      result = decode_heic(bytes);
    });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    expect_quadrants(*result, kColour, 40, "quad.heic");
  }
}

TEST(DecodeHeic, BadContentIsADecodeError) {
  auto bytes = read_bytes(image("quad.heic"));
  bytes.resize(bytes.size() / 2);
  // PNG bytes and a HEIC cut in half must both fail with the HEIC decoder's own prefix.
  for (const auto& content : {read_bytes(image("quad.png")), bytes}) {
    const auto result = decode_heic(content);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("HEIC decode error: ")) << result.error();
  }
}

TEST(HeicPath, ExtensionIsComparedLowerCasedAndFailuresFallBack) {
  TempDir dir;
  // PHOTO.HEIC must take the HEIC path despite upper case. really_png.heif holds PNG bytes, so
  // that path fails and the load falls back to the standard one, giving the 16-wide PNG.
  fs::copy_file(image("quad.heic"), dir.path() / "PHOTO.HEIC");
  fs::copy_file(image("quad.png"), dir.path() / "really_png.heif");
  const auto heic = load_full(dir.path() / "PHOTO.HEIC");
  ASSERT_TRUE(heic) << heic.error();
  EXPECT_EQ(heic->width, 64u);
  expect_quadrants(heic->image, kColour, 40, "PHOTO.HEIC");
  const auto fallback = load_full(dir.path() / "really_png.heif");
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->width, 16u);
  const auto fallback_thumb = load_thumbnail(dir.path() / "really_png.heif", 512, 384);
  ASSERT_TRUE(fallback_thumb) << fallback_thumb.error();
  EXPECT_EQ(fallback_thumb->width, 512u);  // the standard path enlarges
}

TEST(HeicPath, ThumbnailIsReducedButNeverEnlarged) {
  struct Case {
    uint32_t box_w, box_h, width, height;
  } cases[] = {{512, 384, 64, 48}, {64, 48, 64, 48}, {32, 32, 32, 24}, {10, 100, 10, 8}, {0, 0, 1, 1}};
  for (const auto& c : cases) {
    const auto thumb = load_thumbnail(image("quad.heic"), c.box_w, c.box_h);
    ASSERT_TRUE(thumb) << thumb.error();
    EXPECT_EQ(thumb->width, c.width) << c.box_w << "x" << c.box_h;
    EXPECT_EQ(thumb->height, c.height) << c.box_w << "x" << c.box_h;
  }
  // Nearest-neighbour: every pixel is a copy of a decoded one.
  const auto full = decode_heic(read_bytes(image("quad.heic")));
  const auto half = load_thumbnail(image("quad.heic"), 32, 32);
  // A 32 x 32 box halves 64 x 48 to 32 x 24, so each thumbnail pixel must equal the full pixel at
  // twice its coordinates.
  for (uint32_t y = 0; y < half->height; ++y)
    for (uint32_t x = 0; x < half->width; ++x) ASSERT_EQ(pixel(*half, x, y), pixel(*full, x * 2, y * 2));
}

TEST(VideoPlaceholder, ClampsItsSizeAndDrawsBorderAndTriangle) {
  // Placeholder sizes are clamped: a 10 x 10 request grows to 64 x 48, and 512 x 384 is cut to 256
  // x 192.
  EXPECT_EQ(video_placeholder(10, 10).width, 64u);
  EXPECT_EQ(video_placeholder(10, 10).height, 48u);
  const RgbaImage p = video_placeholder(512, 384);
  ASSERT_EQ(p.width, 256u);
  ASSERT_EQ(p.height, 192u);
  const Rgba border{45, 55, 75, 255}, accent{56, 189, 248, 255}, background{20, 24, 32, 255};
  // Two rows at the top and bottom and two columns at each side, sampled through the middle, must
  // all be border.
  for (uint32_t y : {0u, 1u, 190u, 191u}) EXPECT_EQ(pixel(p, 128, y), border) << "row " << y;
  for (uint32_t x : {0u, 1u, 254u, 255u}) EXPECT_EQ(pixel(p, x, 96), border) << "column " << x;
  EXPECT_EQ(pixel(p, 2, 2), background);
  // The triangle spans columns 120..140; its height shrinks toward the tip.
  struct Column {
    uint32_t x, top, bottom;
  } columns[] = {{120, 79, 113}, {128, 84, 108}, {140, 92, 100}};
  // For each column the accent must start exactly at top and end exactly at bottom, with
  // background just outside, so the triangle's edges are fixed to the pixel.
  for (const auto& c : columns) {
    EXPECT_EQ(pixel(p, c.x, c.top - 1), background) << c.x;
    EXPECT_EQ(pixel(p, c.x, c.top), accent) << c.x;
    EXPECT_EQ(pixel(p, c.x, c.bottom), accent) << c.x;
    EXPECT_EQ(pixel(p, c.x, c.bottom + 1), background) << c.x;
  }
  // Columns 119 and 141, just outside the triangle, must hold no accent in any row.
  for (uint32_t y = 0; y < p.height; ++y) {
    EXPECT_NE(pixel(p, 119, y), accent) << y;
    EXPECT_NE(pixel(p, 141, y), accent) << y;
  }
}

fs::path hostile(const char* name) { return fixture_dir() / "hostile" / name; }

// Small files that declare far more picture, or ask for far more work, than they hold: each gives
// its error or a picture within the box, and never costs more than the picture it makes.
TEST(HostileFiles, FailOrDecodeWithinTheLimit) {
  // thumb_error, when set, is the exact error of a 512 x 384 thumbnail. Otherwise the thumbnail
  // must succeed at the size given, as bmp_rle8_wide.bmp does at 512 x 1.
  const struct {
    const char* file;
    const char* thumb_error;  // nullptr: a thumbnail of thumb_w x thumb_h
    uint32_t thumb_w = 0, thumb_h = 0;
  } cases[] = {
      {"bmp_rle8_wide.bmp", nullptr, 512, 1},
      {"qoi_wide.qoi", "Decode error: QOI data is truncated"},
      {"qoi_empty.qoi", "Decode error: QOI data is truncated"},
      {"pnm_empty.ppm", "Decode error: PNM data is truncated"},
      {"png_empty.png", "Decode error: PNG data is truncated"},
      {"webp_anim_canvas.webp", "Decode error: image of 11584 x 11584 pixels exceeds the 512 MiB memory limit"},
      {"jpeg_many_scans.jpg", "Decode error: JPEG data has more progressive scans than its size allows"},
      {"jpeg_over_limit.jpg", "Decode error: image of 11592 x 11592 pixels exceeds the 512 MiB memory limit"},
      {"heic_huge.heic", "Decoder error: the image format could not be determined"},
  };
  for (const auto& c : cases) {
    const auto thumb = load_thumbnail(hostile(c.file), 512, 384);
    if (c.thumb_error) {
      ASSERT_FALSE(thumb) << c.file;
      EXPECT_EQ(thumb.error(), c.thumb_error) << c.file;
    } else {
      ASSERT_TRUE(thumb) << c.file << ": " << thumb.error();
      EXPECT_EQ(thumb->width, c.thumb_w) << c.file;
      EXPECT_EQ(thumb->height, c.thumb_h) << c.file;
    }
  }
  // The reduced decodes refuse what the full decode refuses, however small their picture.
  for (const char* jpeg : {"jpeg_many_scans.jpg", "jpeg_over_limit.jpg"}) {
    EXPECT_FALSE(load_first_look(hostile(jpeg), 1920, 1080)) << jpeg;
    EXPECT_FALSE(load_reduced_jpeg(hostile(jpeg), 64, 64)) << jpeg;
  }
  // The HEIC path refuses the declared size itself, before the decoder allocates it.
  const auto heic = decode_heic(read_bytes(hostile("heic_huge.heic")));
  ASSERT_FALSE(heic);
  EXPECT_EQ(heic.error(), "HEIC decode error: image of 16384 x 16384 pixels exceeds the 512 MiB memory limit");
}

// A FIFO without a writer would block the open, /dev/zero would be read without end.
TEST(HostileFiles, OnlyRegularFilesAreRead) {
  TempDir dir;
  const fs::path fifo = dir.path() / "x.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.jpg");
  // Each path must be refused with the reason shown: the full load and the thumbnail add their own
  // prefixes, and the first-look and reduced JPEG loads give no result.
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.path() / "folder.jpg", "Is a directory"},
  };
  for (const auto& c : cases) {
    const auto full = load_full(c.path);
    ASSERT_FALSE(full) << c.path;
    EXPECT_EQ(full.error(), std::string("Could not read file: ") + c.reason);
    const auto thumb = load_thumbnail(c.path, 512, 384);
    ASSERT_FALSE(thumb) << c.path;
    EXPECT_EQ(thumb.error(), std::string("Read error: ") + c.reason);
    EXPECT_FALSE(load_first_look(c.path, 1920, 1080)) << c.path;
    EXPECT_FALSE(load_reduced_jpeg(c.path, 4, 4)) << c.path;
  }
}

}  // namespace
}  // namespace kavlo
