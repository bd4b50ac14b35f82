/*
 * Tests lossless rotation at three levels: compose_orientation's arithmetic, save_rotation on
 * fixture files copied into temporary folders, and the per-format handlers on hand-built bytes.
 * File tests save a turn and check the result with the external exiftool and pngcheck commands and
 * with byte-exact comparisons; many then turn back and expect the original bytes. Failure tests
 * pass a FailingWriter into save_rotation so that one kind of filesystem call fails at a chosen
 * use. They then check the photo's bytes, its inode and the folder listing, so that no backup is
 * left behind. Handler tests build JPEG, PNG and TIFF data with the support helpers and run them
 * through check.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_orient.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Reads the whole file as raw bytes through a stream buffer iterator, so no newline translation or
// whitespace skipping happens.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary ofstream is destroyed at the end of the full expression, so the bytes are flushed
// and the file is closed before the caller reads it again.
void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies fixtures/orient/<name> into the temporary folder, optionally under another name. `as` may
// hold a subfolder, which must already exist. fs::copy_file throws if the target exists, so each
// call needs a fresh name.
fs::path copy_fixture(const std::string& name, const TempDir& dir, const std::string& as = "") {
  const fs::path target = dir.path() / (as.empty() ? name : as);
  fs::copy_file(fixture_dir() / "orient" / name, target);
  return target;
}

// Runs a shell command and returns everything it printed. An empty string means either no output
// or that popen failed.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The Orientation tag as an independent reader sees it ("" when there is none).
std::string exif_orientation(const fs::path& path) {
  // -s3 prints only the value and -n prints it as a number, so the result is "1".."8" or "" when
  // the tag is absent.
  return run("exiftool -s3 -n -Orientation '" + path.string() + "'");
}

// pngcheck exits with 0 only when every chunk, including its CRC, checks out; -q and the redirect
// keep its messages out of the test log.
bool png_is_valid(const fs::path& path) {
  return std::system(("pngcheck -q '" + path.string() + "' >/dev/null").c_str()) == 0;
}

// Sorted so listings compare as vectors. directory_iterator also lists dot files, which makes a
// leftover ".<name>.kavlo-backup" show up in these checks.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Degrees are reduced into 0..359 and then divided down to whole quarter turns. For example,
// INT32_MAX mod 360 is 127, which is one quarter turn, so 1 becomes 6; INT32_MIN reduces to -128 +
// 360 = 232, which is two quarter turns, so 1 becomes 3. A value outside 1..8 is treated as 1 only
// when at least one quarter turn applies.
TEST(ComposeOrientation, TurnsByQuarterTurnsOfTheReducedDegrees) {
  const struct {
    std::uint16_t value;
    std::int32_t degrees;
    std::uint16_t expected;
  } cases[] =
      {
          {1, 90, 6},        {2, 90, 7},  {3, 90, 8},  {4, 90, 5},  {5, 90, 2},
          {6, 90, 3},        {7, 90, 4},  {8, 90, 1},  {1, 180, 3}, {1, 270, 8},
          {2, 180, 4},       {0, 90, 6},  {9, 90, 6},  {0, 180, 3},  // outside 1..8 counts as 1
          {0, 0, 0},         {9, 45, 9},  {5, 89, 5},                // no quarter turn: unchanged, whatever it is
          {1, -90, 8},       {1, 450, 6}, {3, 360, 3}, {1, 179, 6}, {1, INT32_MAX, 6},  // 127 degrees
          {1, INT32_MIN, 3},                                                            // 232 degrees
      };
  // The streamed value and degrees identify the failing row, because one EXPECT covers every case.
  for (const auto& c : cases)
    EXPECT_EQ(compose_orientation(c.value, c.degrees), c.expected) << c.value << " by " << c.degrees;
}

TEST(SaveRotation, PlainJpegGetsOurBlockAfterApp0AndLosesItOnTheWayBack) {
  for (const auto& [degrees, value] : {std::pair{90, "6"}, {180, "3"}, {270, "8"}, {-90, "8"}}) {
    TempDir dir;
    const fs::path photo = copy_fixture("plain.jpg", dir);
    const Bytes before = read_bytes(photo);
    ASSERT_TRUE(save_rotation(photo, degrees).has_value());
    EXPECT_EQ(exif_orientation(photo), value) << degrees;
    const Bytes after = read_bytes(photo);
    // Our block is 36 bytes: marker 2, length field 0x22 = 34, which covers the 2-byte length,
    // "Exif\0\0" (6) and a 26-byte little-endian TIFF with one entry (8 header + 2 count + 12
    // entry + 4 next-IFD offset).
    ASSERT_EQ(after.size(), before.size() + 36);
    // Offset 20 is SOI (2) plus the APP0 marker (2) plus its 16-byte length-counted body.
    const Bytes app1_start{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
    EXPECT_TRUE(std::equal(app1_start.begin(), app1_start.end(), after.begin() + 20))
        << "right after the 16-byte JFIF segment";

    // Turning by the complement brings the value back to 1. Our block is then removed rather than
    // kept with value 1, so the file matches the original byte for byte and no backup file
    // remains.
    ASSERT_TRUE(save_rotation(photo, 360 - degrees).has_value());
    EXPECT_EQ(read_bytes(photo), before) << degrees;
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"plain.jpg"});
  }
}

// The camera fixtures already carry an Orientation of 1 in their own Exif. Changing it from 1 to 6
// alters only the low byte of the value field, whichever byte order the fixture uses.
TEST(SaveRotation, CameraExifIsChangedInPlaceInItsByteOrder) {
  for (const char* name : {"camera_le.jpg", "camera_be.jpg"}) {
    TempDir dir;
    const fs::path photo = copy_fixture(name, dir);
    const Bytes before = read_bytes(photo);
    ASSERT_TRUE(save_rotation(photo, 90).has_value());
    EXPECT_EQ(exif_orientation(photo), "6") << name;
    const Bytes turned = read_bytes(photo);
    ASSERT_EQ(turned.size(), before.size()) << name;
    std::size_t changed = 0;
    // Counts differing bytes; the sizes were asserted equal above, so indexing `turned` with i
    // stays in range.
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != turned[i];
    EXPECT_EQ(changed, 1u) << name << ": only the low byte of the value changes";

    // 6 turned by 270 is 1. A camera-written tag is rewritten to 1 rather than removed, so the
    // file returns to its exact original bytes.
    ASSERT_TRUE(save_rotation(photo, 270).has_value());
    EXPECT_EQ(exif_orientation(photo), "1") << name;
    EXPECT_EQ(read_bytes(photo), before) << name << ": the camera's segment stays";
  }
}

// The fixture has an Exif segment with no Orientation tag. Our 36-byte block is inserted after the
// APP0 segment, and the camera's Exif remains intact behind it.
TEST(SaveRotation, ExifWithoutOrientationGetsOurBlockInFrontOfIt) {
  TempDir dir;
  const fs::path photo = copy_fixture("no_orientation.jpg", dir);
  const Bytes before = read_bytes(photo);
  ASSERT_TRUE(save_rotation(photo, 180).has_value());
  EXPECT_EQ(exif_orientation(photo), "3");
  const Bytes after = read_bytes(photo);
  ASSERT_EQ(after.size(), before.size() + 36);
  // Everything after the original 20-byte SOI+APP0 prefix must reappear, shifted by our 36 bytes,
  // starting at offset 56.
  EXPECT_TRUE(std::equal(before.begin() + 20, before.end(), after.begin() + 56));
  EXPECT_EQ(run("exiftool -s3 -Make '" + photo.string() + "'"), "Kamera");
}

// The PNG chunk is 38 bytes: 4 length + 4 type + 26 TIFF bytes + 4 CRC. It starts at 33, which is
// the 8-byte signature plus IHDR (4 + 4 + 13 + 4 = 25).
TEST(SaveRotation, PngGetsAValidEXifChunkAfterIhdr) {
  TempDir dir;
  const fs::path image = copy_fixture("plain.png", dir);
  const Bytes before = read_bytes(image);
  ASSERT_TRUE(save_rotation(image, 90).has_value());
  EXPECT_TRUE(png_is_valid(image));
  EXPECT_EQ(exif_orientation(image), "6");
  const Bytes after = read_bytes(image);
  ASSERT_EQ(after.size(), before.size() + 38);
  const Bytes chunk_start{0, 0, 0, 26, 'e', 'X', 'I', 'f', 'I', 'I'};
  // The length field reads 26 and the TIFF data is little-endian, which matches the JPEG block's
  // payload.
  EXPECT_TRUE(std::equal(chunk_start.begin(), chunk_start.end(), after.begin() + 33));

  ASSERT_TRUE(save_rotation(image, 270).has_value());
  EXPECT_EQ(read_bytes(image), before);
}

// A big-endian eXIf that already holds the tag keeps its size. Only the value and the chunk's CRC
// may change, and pngcheck verifies the CRC.
TEST(SaveRotation, PngEXifIsChangedInPlaceWithANewCrc) {
  TempDir dir;
  const fs::path image = copy_fixture("exif_be.png", dir);
  const std::size_t size = fs::file_size(image);
  ASSERT_TRUE(save_rotation(image, 270).has_value());
  EXPECT_EQ(exif_orientation(image), "8");
  EXPECT_TRUE(png_is_valid(image)) << "pngcheck checks every chunk's CRC";
  EXPECT_EQ(fs::file_size(image), size);
}

// TIFF files are never grown: the tag in IFD0 is rewritten where it lies.
TEST(SaveRotation, TiffIsChangedInPlaceOnly) {
  for (const char* name : {"le.tif", "be.tif"}) {
    TempDir dir;
    const fs::path image = copy_fixture(name, dir);
    const std::size_t size = fs::file_size(image);
    ASSERT_TRUE(save_rotation(image, 90).has_value()) << name;
    EXPECT_EQ(exif_orientation(image), "6") << name;
    // For TIFF, a zero turn still goes through the write path, but the stored value stays 6.
    ASSERT_TRUE(save_rotation(image, 0).has_value()) << name;  // written back unchanged
    EXPECT_EQ(exif_orientation(image), "6") << name;
    EXPECT_EQ(fs::file_size(image), size) << name;
  }
}

// 45 degrees is no whole quarter turn, so the bytes stay identical and no tag is added.
TEST(SaveRotation, NoQuarterTurnLeavesJpegAndPngAlone) {
  for (const char* name : {"plain.jpg", "plain.png"}) {
    TempDir dir;
    const fs::path image = copy_fixture(name, dir);
    const Bytes before = read_bytes(image);
    ASSERT_TRUE(save_rotation(image, 45).has_value()) << name;
    EXPECT_EQ(read_bytes(image), before) << name;
  }
}

// The format follows the extension case-insensitively (IMAGE.BMP reports "bmp"). A name without an
// extension, or one that is only ".tif", reports an empty format, as std::filesystem gives no
// extension for a leading-dot name. A .jpg holding PNG data fails the JPEG check.
TEST(SaveRotation, ErrorsLeaveTheFileAsItWas) {
  const struct {
    const char* fixture;
    const char* saved_as;
    const char* error;
  } cases[] = {
      {"png_content.jpg", "png_content.jpg", "Not a valid JPEG file (missing SOI)"},
      {"image.bmp", "image.bmp", "Lossless rotation not supported for format: bmp"},
      {"image.bmp", "IMAGE.BMP", "Lossless rotation not supported for format: bmp"},
      {"image.bmp", "image", "Lossless rotation not supported for format: "},
      {"image.bmp", ".tif", "Lossless rotation not supported for format: "},
      {"no_orientation.tif", "no_orientation.tif", "TIFF file does not have an orientation tag in IFD0"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = copy_fixture(c.fixture, dir, c.saved_as);
    const Bytes before = read_bytes(file);
    const auto result = save_rotation(file, 90);
    ASSERT_FALSE(result.has_value()) << c.saved_as;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(read_bytes(file), before) << c.saved_as;
  }
}

// JPEG bytes under a .png name are handled as JPEG.
TEST(SaveRotation, ChoosesJpegByContentWhateverTheName) {
  TempDir dir;
  const fs::path file = copy_fixture("jpeg_content.png", dir);
  ASSERT_TRUE(save_rotation(file, 90).has_value());
  EXPECT_EQ(exif_orientation(file), "6");
}

// Error texts carry the system message after a fixed prefix. A missing path and a directory both
// fail at the read stage, before any backup is made.
TEST(SaveRotation, FilesThatCannotBeReadOrWritten) {
  TempDir dir;
  const fs::path read_only = copy_fixture("plain.jpg", dir, "read_only.jpg");
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(save_rotation(read_only, 90).error(), "File is write-protected (the file has no write permission)");

  EXPECT_EQ(save_rotation(dir.path() / "missing.jpg", 90).error(), "Failed to read file: No such file or directory");
  fs::create_directory(dir.path() / "folder.jpg");
  EXPECT_EQ(save_rotation(dir.path() / "folder.jpg", 90).error(), "Failed to read file: Is a directory");
}

// The user's state folder of the test, where a backup goes that the photo's folder refuses.
struct StateHome {
  TempDir dir;
  // Points XDG_STATE_HOME into the temporary folder so a fallback backup lands in
  // <tmp>/state/kavlo/backups. The folder itself is not created here.
  StateHome() { setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1); }
  ~StateHome() { unsetenv("XDG_STATE_HOME"); }
  fs::path backups() const { return dir.path() / "state" / "kavlo" / "backups"; }
};

// A writable photo in a folder that takes no new files: the backup goes to the state folder,
// and only when that refuses too is nothing saved, with both causes named.
TEST(SaveRotation, APhotoInAFolderThatTakesNoNewFiles) {
  // Runs once with a usable state folder and once with a read-only one, to cover both the fallback
  // and the failure when both places refuse.
  for (const bool state_refuses : {false, true}) {
    SCOPED_TRACE(state_refuses ? "state folder refuses" : "state folder takes it");
    StateHome state;
    TempDir dir;
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    const fs::path photo = locked / "photo.jpg";
    fs::copy_file(fixture_dir() / "orient" / "plain.jpg", photo);
    const Bytes before = read_bytes(photo);
    // Creating "state" and making it read-only keeps save_rotation from creating kavlo/backups
    // inside it.
    if (state_refuses) {
      fs::create_directory(state.dir.path() / "state");
      set_read_only(state.dir.path() / "state", true);
    }
    set_read_only(locked, true);
    const auto result = save_rotation(photo, 90);
    // Write access is restored before the checks, so folder_names can list the folders and TempDir
    // can remove them even if an assertion stops the iteration.
    set_read_only(locked, false);
    set_read_only(state.dir.path() / "state", false);
    EXPECT_EQ(folder_names(locked), std::vector<std::string>{"photo.jpg"});
    if (state_refuses) {
      ASSERT_FALSE(result.has_value());
      EXPECT_THAT(result.error(),
                  testing::StartsWith("Failed to back up the file before saving: " + locked.string() + ": "));
      // Both refused locations appear in the message, joined by "; ", with the photo's folder
      // first.
      EXPECT_THAT(result.error(), HasSubstr("; " + state.backups().string() + ": "));
      EXPECT_EQ(read_bytes(photo), before);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(exif_orientation(photo), "6");
      EXPECT_EQ(folder_names(state.backups()), std::vector<std::string>{});  // removed once saved
    }
  }
}

// Saves that would leave a photo that no longer decodes, or that never turns, are refused or
// undone: the photo stays byte for byte and no backup is left.
TEST(SaveRotation, HostileJpegsStayAsTheyWere) {
  // The first fixture is refused while parsing. The second is written, then read back with the
  // wrong orientation, and is put back.
  const struct {
    const char* fixture;
    const char* error;
  } cases[] = {
      {"app0_short_length.jpg", "Invalid JPEG file (segment length field below 2)"},
      {"orientation_long.jpg", "Failed to overwrite file: the saved file reads back with orientation 1 instead of 6"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path photo = dir.path() / c.fixture;
    fs::copy_file(fixture_dir() / "hostile" / c.fixture, photo);
    const Bytes before = read_bytes(photo);
    const auto result = save_rotation(photo, 90);
    ASSERT_FALSE(result.has_value()) << c.fixture;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(read_bytes(photo), before) << c.fixture;
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{c.fixture});
  }
}

// A backup of content the photo has moved on from (the photo holds it, or holds it turned) is
// what a save leaves when it could not remove its backup: the next save clears it and goes on.
TEST(SaveRotation, ABackupThePhotoHasMovedOnFromIsCleared) {
  // Each earlier turn plus the new 90 gives the expected tag: 0+90 gives 6, 90+90 gives 3, 180+90
  // gives 8, and 270+90 = 360 gives 1, so our block is dropped and exiftool prints "".
  const struct {
    int32_t earlier;  // the turn of the save that left the backup
    const char* orientation;
  } cases[] = {{0, "6"}, {90, "3"}, {180, "8"}, {270, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier);
    TempDir dir;
    const fs::path photo = copy_fixture("plain.jpg", dir);
    const Bytes original = read_bytes(photo);
    // With earlier = 0 the "turned" photo equals the backup; in the other cases it holds the
    // backup turned by `earlier`.
    const auto turned = set_jpeg_orientation(original, c.earlier);
    ASSERT_TRUE(turned.has_value());
    write_bytes(photo, *turned);
    // Writes the leftover backup under the hidden name a save uses beside the photo.
    write_bytes(dir.path() / ".plain.jpg.kavlo-backup", original);

    const auto result = save_rotation(photo, 90);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(exif_orientation(photo), c.orientation);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"plain.jpg"});
  }
}

// A backup left by a crash may be the only good copy: it is neither overwritten nor removed.
TEST(SaveRotation, AnEarlierBackupIsKept) {
  // Bytes {1,2,3} match neither the photo nor any turn of it, so the save refuses to touch either
  // file. The error names the backup by its canonical path.
  TempDir dir;
  const fs::path photo = copy_fixture("plain.jpg", dir);
  const fs::path backup = dir.path() / ".plain.jpg.kavlo-backup";
  write_bytes(backup, Bytes{1, 2, 3});
  const Bytes before = read_bytes(photo);
  const auto result = save_rotation(photo, 90);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Failed to overwrite file: an earlier backup of this file exists: " + fs::canonical(backup).string());
  EXPECT_EQ(read_bytes(photo), before);
  EXPECT_EQ(read_bytes(backup), (Bytes{1, 2, 3}));
}

// A FIFO would block a read, and /dev/zero never ends, so both must be rejected before any read of
// their content.
TEST(SaveRotation, OnlyRegularFilesAreRead) {
  TempDir dir;
  const fs::path fifo = dir.path() / "x.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, fs::path("/dev/zero")})
    EXPECT_EQ(save_rotation(path, 90).error(), "Failed to read file: not a regular file") << path;
}

// Properties that change if a save replaces the file instead of writing into it: a new inode and
// birth time, and possibly a different mode or owner.
struct FileIdentity {
  ino_t inode;
  std::int64_t birth_seconds;
  std::uint32_t birth_nanoseconds;
  mode_t mode;
  uid_t owner;
  gid_t group;
  bool operator==(const FileIdentity&) const = default;
};

// statx is used because plain stat does not report a birth time.
FileIdentity identity_of(const fs::path& path) {
  struct statx info {};
  EXPECT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info), 0);
  // The test needs a file system that records creation time; on others, the birth fields cannot
  // prove that the file was kept.
  EXPECT_TRUE(info.stx_mask & STATX_BTIME) << "no creation time on this file system";
  return {info.stx_ino, info.stx_btime.tv_sec, info.stx_btime.tv_nsec, info.stx_mode, info.stx_uid, info.stx_gid};
}

TEST(SaveRotation, KeepsTheFilesIdentity) {
  TempDir dir;
  const fs::path photo = copy_fixture("plain.jpg", dir);
  fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only root may chown to an arbitrary owner, so the ownership check is meaningful only when the
  // test runs as root.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(photo.c_str(), 1234, 5678), 0);
  }
  const fs::path link = dir.path() / "link.jpg";
  // The link target is relative to the link's folder. The save goes through the link, and both the
  // link and the target must survive unchanged apart from the tag.
  fs::create_symlink(photo.filename(), link);
  const FileIdentity before = identity_of(photo);

  ASSERT_TRUE(save_rotation(link, 90).has_value());
  EXPECT_EQ(identity_of(photo), before);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(exif_orientation(photo), "6");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"link.jpg", "plain.jpg"}));
}

// Makes one kind of call fail, from its `fail_at`-th use on (or only that once), after doing
// half its work the way a full disk does.
class FailingWriter : public FileWriter {
 public:
  // The five overridable FileWriter operations; one instance fails only the call it was built for.
  enum class Call { write, set_size, sync, remove, sync_folder };
  FailingWriter(Call call, int fail_at, bool stays_broken)
      : call_(call), fail_at_(fail_at), stays_broken_(stays_broken) {}

  // A failing write still writes the first half of the buffer at the offset, which leaves a partly
  // changed file as a full disk would.
  std::error_code write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    if (!fails(Call::write)) return FileWriter::write_at(fd, bytes, offset);
    FileWriter::write_at(fd, bytes.first(bytes.size() / 2), offset);
    return std::make_error_code(std::errc::no_space_on_device);
  }
  std::error_code set_size(int fd, std::uint64_t size) override {
    if (fails(Call::set_size)) return std::make_error_code(std::errc::no_space_on_device);
    return FileWriter::set_size(fd, size);
  }
  std::error_code sync(int fd) override {
    if (fails(Call::sync)) return std::make_error_code(std::errc::io_error);
    return FileWriter::sync(fd);
  }
  std::error_code remove(const fs::path& path) override {
    if (fails(Call::remove)) return std::make_error_code(std::errc::io_error);
    return FileWriter::remove(path);
  }
  std::error_code sync_folder(const fs::path& folder) override {
    if (fails(Call::sync_folder)) return std::make_error_code(std::errc::io_error);
    return FileWriter::sync_folder(folder);
  }
  bool failed() const { return failed_; }

 private:
  // Counts uses of the chosen call only. Other calls pass through to FileWriter untouched and do
  // not advance uses_.
  bool fails(Call call) {
    if (call != call_) return false;
    const int use = uses_++;
    // With stays_broken, every use from fail_at on fails; otherwise only use number fail_at does.
    // For example, fail_at 1 once fails the second use and lets the third succeed.
    const bool fail = stays_broken_ ? use >= fail_at_ : use == fail_at_;
    // Latched, so tests can assert that the injected failure was actually reached.
    failed_ = failed_ || fail;
    return fail;
  }
  Call call_;
  int fail_at_;
  bool stays_broken_;
  int uses_ = 0;
  bool failed_ = false;
};

TEST(SaveRotation, AFailedWriteLeavesThePhotoIntact) {
  using Call = FailingWriter::Call;
  // Each kind of call is used once for the backup, once for the new content and once more
  // for putting the old content back.
  const struct {
    Call call;
    int fail_at;
    bool stays_broken;
    const char* error;
    bool same_inode;  // false when only renaming the backup back could save the photo
  } cases[] = {
      {Call::write, 0, true, "No space left on device", true},  // backup fails: photo untouched
      {Call::set_size, 0, true, "No space left on device", true},  {Call::sync, 0, true, "Input/output error", true},
      {Call::write, 1, false, "No space left on device", true},  // old content written back
      {Call::set_size, 1, false, "No space left on device", true}, {Call::sync, 1, false, "Input/output error", true},
      {Call::write, 1, true, "No space left on device", false},  // backup renamed back
      {Call::sync, 1, true, "Input/output error", false},
  };
  // Runs each case with a photo that gets our block inserted and one whose camera tag is edited in
  // place.
  for (const char* fixture : {"plain.jpg", "camera_be.jpg"}) {
    for (const auto& c : cases) {
      const std::string label = std::string(fixture) + " call " + std::to_string(static_cast<int>(c.call)) + " from " +
                                std::to_string(c.fail_at) + (c.stays_broken ? " on" : " once");
      TempDir dir;
      const fs::path photo = copy_fixture(fixture, dir);
      const Bytes before = read_bytes(photo);
      const ino_t inode = identity_of(photo).inode;
      FailingWriter writer(c.call, c.fail_at, c.stays_broken);

      const auto result = save_rotation(photo, 90, writer);
      ASSERT_TRUE(writer.failed()) << label;
      ASSERT_FALSE(result.has_value()) << label;
      EXPECT_EQ(result.error(), std::string("Failed to overwrite file: ") + c.error) << label;
      EXPECT_EQ(read_bytes(photo), before) << label;
      // Compares only the inode, because a restore by rename legitimately changes it.
      EXPECT_EQ(identity_of(photo).inode == inode, c.same_inode) << label;
      EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{fixture}) << label;
    }
  }
}

// Removing the backup and putting the folder's entries on disk can fail too; what either leaves
// never stops the next save of the photo.
TEST(SaveRotation, AFailedCleanUpDoesNotStopTheNextSave) {
  using Call = FailingWriter::Call;
  // fail_at 0 of sync_folder fails before the photo is written. fail_at 1 hits the sync after the
  // backup's removal, so the first save succeeds.
  const struct {
    Call call;
    int fail_at;
    const char* error;        // of the first save; none when it saved
    const char* orientation;  // after the second save
  } cases[] = {
      {Call::sync_folder, 0, "Failed to overwrite file: Input/output error", "6"},  // the backup's entry
      {Call::remove, 0, nullptr, "3"},       // the backup stays beside the saved photo
      {Call::sync_folder, 1, nullptr, "3"},  // its removal may not be on disk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.call)) + " at " + std::to_string(c.fail_at));
    TempDir dir;
    const fs::path photo = copy_fixture("plain.jpg", dir);
    FailingWriter writer(c.call, c.fail_at, false);
    // Each case fails its chosen call once; the second save uses the default writer.
    const auto first = save_rotation(photo, 90, writer);
    ASSERT_TRUE(writer.failed());
    if (c.error) {
      ASSERT_FALSE(first.has_value());
      EXPECT_EQ(first.error(), c.error);
    } else {
      EXPECT_TRUE(first.has_value()) << first.error();
    }
    // When the first save succeeded the photo is already at 6, so the second turn gives 3. In the
    // first case nothing was saved, so it gives 6. The leftover backup must be recognised and
    // cleared either way.
    const auto second = save_rotation(photo, 90);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(exif_orientation(photo), c.orientation);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"plain.jpg"});
  }
}

// The backup and any restore must happen beside the linked photo in "photos", not beside the link,
// and the link must not be replaced by a regular file.
TEST(SaveRotation, AFailedWriteThroughALinkPutsBackTheLinkedPhoto) {
  TempDir dir;
  fs::create_directory(dir.path() / "photos");
  const fs::path photo = copy_fixture("plain.jpg", dir, "photos/plain.jpg");
  const fs::path link = dir.path() / "link.jpg";
  fs::create_symlink(photo, link);
  const Bytes before = read_bytes(photo);
  // Failing every write from the second use on breaks both the new content and the write-back,
  // forcing the rename path.
  FailingWriter writer(FailingWriter::Call::write, 1, true);  // even writing back fails

  EXPECT_FALSE(save_rotation(link, 90, writer).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(photo), before);
  EXPECT_EQ(folder_names(dir.path() / "photos"), std::vector<std::string>{"plain.jpg"});
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"link.jpg", "photos"}));
}

// ---- Handlers on hand-made bytes: broken structures stop the walk or give an error ----

const Bytes kSoi{0xFF, 0xD8};
const Bytes kEoi{0xFF, 0xD9};
// A minimal APP0 with length field 16, which counts the 2 length bytes, "JFIF" and 10 more bytes.
const Bytes kJfif = concat({{0xFF, 0xE0}, be16(16), text("JFIF"), {0, 1, 1, 0, 0, 1, 0, 1, 0, 0}});

// The length field 8 + tiff size counts its own 2 bytes plus "Exif\0\0" (6) plus the TIFF data.
Bytes app1_exif(const Bytes& tiff) { return concat({{0xFF, 0xE1}, be16(8 + tiff.size()), text("Exif"), {0, 0}, tiff}); }

// Rebuilds the block save_rotation inserts: one little-endian IFD0 entry 0x0112 (Orientation)
// holding `value`.
Bytes our_app1(unsigned value) { return app1_exif(tiff_le({{0x0112, value}})); }

// One handler case: an empty `error` means the call must succeed and return exactly `output`.
struct HandlerCase {
  const char* name;
  Bytes input;
  std::int32_t degrees;
  std::string error;  // empty: success with `output`
  Bytes output;
};

// Takes any of the three set_*_orientation handlers, which share one signature. ASSERT inside the
// loop stops the remaining cases after the first unexpected outcome.
void check(std::expected<Bytes, std::string> (*handler)(std::span<const std::uint8_t>, std::int32_t),
           const std::vector<HandlerCase>& cases) {
  for (const auto& c : cases) {
    const auto result = handler(c.input, c.degrees);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_EQ(*result, c.output) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(SetJpegOrientation, BrokenOrHostileStructures) {
  const Bytes body{0xFF, 0xDA, 0, 2, 0x11, 0x22};
  // Each TIFF below is malformed in one place: byte order, IFD0 offset, entry count or a next-IFD
  // pointer.
  const Bytes wrong_order = concat({text("XX"), le16(42), le32(8), le16(0), le32(0)});
  const Bytes far_ifd = concat({text("II"), le16(42), le32(0xFFFFFFF0)});
  const Bytes many_entries = concat({text("II"), le16(42), le32(8), le16(0xFFFF), le16(0x010F)});
  // A loop in the IFD chain must end the search without finding an Orientation tag; our block is
  // then inserted in front of the camera's Exif.
  const Bytes looping = tiff_le({{0x010F, 1}}, 8);  // next IFD is IFD0 again
  // Same 36-byte total as our block, but big-endian with value 6. Size alone therefore does not
  // mark a block as ours; it is edited in place to 1 rather than removed.
  const Bytes mm_36 =
      concat({text("MM"), be16(42), be32(8), be16(1), be16(0x0112), be16(3), be32(1), be16(6), be16(0), be32(0)});
  // Where an unusable Exif is kept, the expected output is SOI, APP0, our block with value 6, then
  // the rest unchanged.
  const auto with_ours = [&](const Bytes& rest) { return concat({kSoi, kJfif, our_app1(6), rest}); };
  check(
      set_jpeg_orientation,
      {
          {"too short", {0xFF, 0xD8, 0xFF}, 90, "Not a valid JPEG file (missing SOI)", {}},
          {"no SOI", {0xFF, 0xD9, 0xFF, 0xE0}, 90, "Not a valid JPEG file (missing SOI)", {}},
          {"APP0 past the end",
           concat({kSoi, {0xFF, 0xE0}, be16(0xFFF0), text("JFIF")}),
           90,
           "Invalid JPEG file (APP0 segment extends past the end of the file)",
           {}},
          {"bad TIFF byte order",
           concat({kSoi, kJfif, app1_exif(wrong_order), body}),
           90,
           "Invalid TIFF endian header in JPEG",
           {}},
          {"Exif cut off after its header", concat({kSoi, kJfif, {0xFF, 0xE1, 0, 30}, text("Exif"), {0, 0, 'I', 'I'}}),
           90, "", with_ours(concat({{0xFF, 0xE1, 0, 30}, text("Exif"), {0, 0, 'I', 'I'}}))},
          {"IFD0 far beyond the end", concat({kSoi, kJfif, app1_exif(far_ifd), body}), 90, "",
           with_ours(concat({app1_exif(far_ifd), body}))},
          {"entry count beyond the data", concat({kSoi, kJfif, app1_exif(many_entries)}), 90, "",
           with_ours(app1_exif(many_entries))},
          {"looping IFD chain without orientation", concat({kSoi, kJfif, app1_exif(looping), body}), 90, "",
           with_ours(concat({app1_exif(looping), body}))},
          {"zero segment length",
           concat({kSoi, {0xFF, 0xE2, 0, 0}, body}),
           90,
           "Invalid JPEG file (segment length field below 2)",
           {}},
          {"segment length past the end", concat({kSoi, {0xFF, 0xE2, 0xFF, 0xFF, 1}}), 90, "",
           concat({kSoi, our_app1(6), {0xFF, 0xE2, 0xFF, 0xFF, 1}})},
          {"no APP0: ours right after SOI", concat({kSoi, body}), 270, "", concat({kSoi, our_app1(8), body})},
          {"after the last APP0", concat({kSoi, kJfif, kJfif, body}), 180, "",
           concat({kSoi, kJfif, kJfif, our_app1(3), body})},
          {"ours back to 1 is removed", concat({kSoi, kJfif, our_app1(6), body}), 270, "", concat({kSoi, kJfif, body})},
          {"a 36-byte big-endian block is not ours", concat({kSoi, app1_exif(mm_36), body}), 270, "",
           concat({kSoi,
                   app1_exif(concat(
                       {Bytes(mm_36.begin(), mm_36.begin() + 18), be16(1), Bytes(mm_36.begin() + 20, mm_36.end())})),
                   body})},
          {"orientation 9 becomes 6", concat({kSoi, our_app1(9), kEoi}), 90, "", concat({kSoi, our_app1(6), kEoi})},
          {"no walk past SOS", concat({kSoi, body, our_app1(1)}), 90, "",
           concat({kSoi, our_app1(6), body, our_app1(1)})},
      });
}

// The writer walks the segments as the reader does, and edits nothing outside the Exif segment.
TEST(SetJpegOrientation, WalksSegmentsAsTheReaderDoes) {
  // The SOS marker (0xFFDA) ends the segment walk; the two trailing bytes stand in for scan data.
  const Bytes body{0xFF, 0xDA, 0, 2, 0x11, 0x22};
  const Bytes camera = tiff_le({{0x0100, 16}, {0x0112, 6}});
  Bytes camera_turned = camera;
  // Offset 8 header + 2 count + 12 for the first entry + 8 into the second entry is the low byte
  // of the little-endian value; 6 turned 90 is 3.
  camera_turned[8 + 2 + 12 + 8] = 3;
  // IFD0 at 12 lies behind the 8-byte TIFF header, in the next segment's body.
  const Bytes header_only = concat({text("II"), le16(42), le32(12)});
  // An APP2 segment whose body happens to hold an IFD with Orientation 6. The reader does not
  // follow an offset across into another segment, so the writer must not edit it either.
  const Bytes app2_ifd =
      concat({{0xFF, 0xE2}, be16(2 + 18), le16(1), le16(0x0112), le16(3), le32(1), le32(6), le32(0)});
  check(set_jpeg_orientation,
        {
            {"a fill byte before the Exif segment", concat({kSoi, kJfif, {0xFF}, app1_exif(camera), body}), 90, "",
             concat({kSoi, kJfif, {0xFF}, app1_exif(camera_turned), body})},
            {"IFD0 outside its segment", concat({kSoi, kJfif, app1_exif(header_only), app2_ifd, body}), 90, "",
             concat({kSoi, kJfif, our_app1(6), app1_exif(header_only), app2_ifd, body})},
        });
}

// Builds a chunk with a big-endian data length and a caller-chosen CRC, so tests can include CRCs
// the handler never checks.
Bytes png_chunk(const std::string& type, const Bytes& data, const Bytes& crc) {
  return concat({be32(data.size()), text(type), data, crc});
}

const Bytes kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// 13 data bytes make IHDR 25 bytes long, which places the next chunk at 33.
const Bytes kIhdr = png_chunk("IHDR", Bytes(13, 1), be32(0x12345678));  // CRC is not read
const Bytes kIend = png_chunk("IEND", {}, be32(0xAE426082));

TEST(SetPngOrientation, BrokenOrHostileStructures) {
  // Four data bytes, shorter than the 8-byte TIFF header.
  const Bytes short_exif = png_chunk("eXIf", {'I', 'I', 42, 0}, be32(0));
  const Bytes wrong_order = png_chunk("eXIf", concat({text("XX"), le16(42), le32(8), le16(0)}), be32(0));
  // A length field far beyond the bytes that follow, with no CRC.
  const Bytes huge_exif = concat({be32(0xFFFFFF00), text("eXIf"), text("II")});
  const Bytes far_ifd = png_chunk("eXIf", concat({text("II"), le16(42), le32(0x7FFFFFFF)}), be32(0));
  const Bytes exif_6 = tiff_le({{0x0112, 6}});
  // Only 2 bytes follow the data where the 4-byte CRC belongs. This case is an error, while an
  // over-long length is tolerated.
  const Bytes no_crc_room = concat({be32(exif_6.size()), text("eXIf"), exif_6, {0, 0}});

  // Builds the expected output by taking the handler's own 38-byte chunk from a minimal PNG at
  // 33..71 and placing it after IHDR in front of `rest`.
  auto inserted = [](const Bytes& rest) {
    const auto turned = set_png_orientation(concat({kPngSignature, kIhdr, kIend}), 90);
    const Bytes own(turned->begin() + 33, turned->begin() + 71);
    return concat({kPngSignature, kIhdr, own, rest});
  };
  check(set_png_orientation,
        {
            {"too short", Bytes(kPngSignature.begin(), kPngSignature.end() - 1), 90, "Not a valid PNG file", {}},
            {"IHDR past the end",
             concat({kPngSignature, be32(0x10000), text("IHDR"), Bytes(13, 1)}),
             90,
             "Invalid PNG file (IHDR chunk extends past the end of the file)",
             {}},
            {"bad TIFF byte order",
             concat({kPngSignature, kIhdr, wrong_order, kIend}),
             90,
             "Invalid TIFF endian in PNG eXIf chunk",
             {}},
            {"no room for the CRC",
             concat({kPngSignature, kIhdr, no_crc_room}),
             90,
             "Invalid PNG file (eXIf chunk has no room for its CRC)",
             {}},
            {"eXIf shorter than a TIFF header", concat({kPngSignature, kIhdr, short_exif, kIend}), 90, "",
             inserted(concat({short_exif, kIend}))},
            {"eXIf longer than the file", concat({kPngSignature, kIhdr, huge_exif}), 90, "", inserted(huge_exif)},
            {"IFD0 beyond the chunk", concat({kPngSignature, kIhdr, far_ifd, kIend}), 90, "",
             inserted(concat({far_ifd, kIend}))},
            {"no IHDR: ours after the signature", concat({kPngSignature, kIend}), 90, "",
             [&] {
               // Without IHDR the chunk goes right after the 8-byte signature, so the same 38
               // bytes are cut from a standard result and placed at offset 8.
               const Bytes with = inserted(kIend);
               return concat({kPngSignature, Bytes(with.begin() + 33, with.begin() + 71), kIend});
             }()},
            {"no walk past IEND", concat({kPngSignature, kIhdr, kIend, short_exif}), 90, "",
             inserted(concat({kIend, short_exif}))},
        });
}

TEST(SetPngOrientation, OurChunkCarriesTheValueAndAValidCrc) {
  TempDir dir;
  const fs::path image = dir.path() / "x.png";
  const auto turned = set_png_orientation(read_bytes(fixture_dir() / "orient" / "plain.png"), 180);
  ASSERT_TRUE(turned.has_value());
  write_bytes(image, *turned);
  EXPECT_TRUE(png_is_valid(image));
  EXPECT_EQ(exif_orientation(image), "3");
  // The inserted chunk sits at offset 33 with a data length of 26.
  EXPECT_TRUE(is_own_exif_chunk(*turned, 33, 26));
}

TEST(IsOwnExifChunk, RecognisesOnlyOurBlock) {
  const Bytes ours = set_png_orientation(concat({kPngSignature, kIhdr, kIend}), 90).value();
  const std::size_t at = 33;
  // Returns a copy of our chunk with one byte replaced, to test which bytes the recogniser looks
  // at.
  auto changed = [&](std::size_t offset, std::uint8_t value) {
    Bytes copy = ours;
    copy[offset] = value;
    return copy;
  };
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t start;
    std::uint32_t length;
    bool expected;
  } cases[] = {
      {"ours", ours, at, 26, true},
      {"other value, type, count or next IFD", changed(at + 8 + 18, 9), at, 26, true},
      {"another data length", ours, at, 27, false},
      {"cut off", Bytes(ours.begin(), ours.begin() + at + 37), at, 26, false},
      {"another chunk type", changed(at + 4, 'z'), at, 26, false},
      {"big-endian", changed(at + 8, 'M'), at, 26, false},
      {"two entries", changed(at + 8 + 8, 2), at, 26, false},
      {"first tag not orientation", changed(at + 8 + 10, 0x13), at, 26, false},
      {"start past the end", ours, ours.size() + 5, 26, false},
  };
  // Cutting at at + 37 leaves one byte short of the 38-byte chunk, so the recogniser must check
  // that the whole chunk fits.
  for (const auto& c : cases) EXPECT_EQ(is_own_exif_chunk(c.bytes, c.start, c.length), c.expected) << c.name;
}

// Unlike JPEG and PNG, a TIFF without the tag is an error even for a zero turn, because nothing is
// inserted.
TEST(SetTiffOrientation, BrokenOrHostileStructures) {
  const Bytes le_6 = tiff_le({{0x0100, 16}, {0x0112, 6}});
  Bytes le_3 = le_6;
  // The same value offset as in the JPEG test: header 8, count 2, first entry 12, then 8 into the
  // second entry.
  le_3[8 + 2 + 12 + 8] = 3;
  const Bytes be_header =
      concat({text("MM"), be16(42), be32(8), be16(1), be16(0x0112), be16(3), be32(1), be16(4), be16(0xABCD), be32(0)});
  Bytes be_turned = be_header;
  // In big-endian SHORT storage the value occupies bytes 18-19, so 4 turned 90 gives 5 in byte 19,
  // while the padding 0xABCD after it is kept.
  be_turned[8 + 2 + 9] = 5;  // low byte of the big-endian value; the other two bytes stay
  check(set_tiff_orientation,
        {
            {"too short", concat({text("II"), le16(42), {8, 0, 0}}), 90, "Not a valid TIFF file", {}},
            {"bad byte order", concat({text("IM"), le16(42), le32(8), le16(0)}), 90, "Invalid TIFF byte order", {}},
            {"IFD0 beyond the end", concat({text("II"), le16(42), le32(0xFFFFFFFF)}), 90, "Invalid IFD0 offset", {}},
            {"IFD0 count cut off", concat({text("II"), le16(42), le32(8), {1}}), 90, "Invalid IFD0 offset", {}},
            {"entry count beyond the data",
             concat({text("II"), le16(42), le32(8), le16(0xFFFF)}),
             90,
             "TIFF file does not have an orientation tag in IFD0",
             {}},
            {"looping IFD chain",
             tiff_le({{0x0100, 16}}, 8),
             90,
             "TIFF file does not have an orientation tag in IFD0",
             {}},
            {"no tag also without a turn",
             tiff_le({{0x0100, 16}}),
             0,
             "TIFF file does not have an orientation tag in IFD0",
             {}},
            {"second entry", le_6, 90, "", le_3},
            {"big-endian", be_header, 90, "", be_turned},
            {"42 is not checked", concat({text("II"), le16(43), Bytes(le_6.begin() + 4, le_6.end())}), 0, "",
             concat({text("II"), le16(43), Bytes(le_6.begin() + 4, le_6.end())})},
        });
}

}  // namespace
}  // namespace kavlo
