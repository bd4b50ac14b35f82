/*
 * Tests the per-folder thumbnail store: records in a thumbnails_v2 table of an SQLite file in the
 * pictures' folder, keyed by file name and stamped with the file's size and modification time in
 * milliseconds. Results are checked from outside the code under test: the sqlite3 tool reads
 * headers and payloads back, ImageMagick and pngcheck judge the stored pictures, and odd records
 * are written by hand through the key-value layer. OtherProcess keeps another sqlite3 holding a
 * lock while the store opens and writes. Folder gives a test a fresh folder with one file of known
 * size and time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "platform/kv_store.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "thumb_cache.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

// ---- helpers ----

void set_mtime(const fs::path& path, time_t seconds, long nanoseconds) {
  // The first timespec is the access time, the second the modification time; the nanoseconds let a
  // test place the time within a millisecond.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A smooth picture, so that a JPEG of it stays close to the original.
RgbaImage gradient(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  RgbaImage image{w, h, PixelBytes(size_t{w} * h * 4, 0)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * w + x) * 4];
      // Red rises from 0 at the left edge and green from 0 at the top; e.g. with w = 64, x = 32
      // gives 32 * 255 / 64 = 127.
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = 128;
      p[3] = alpha;
    }
  }
  return image;
}

double mean_abs_difference(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  // The bytes are promoted to int before subtracting, so 10 - 250 gives 240 after abs, not a
  // wrapped byte. `b` must have at least as many bytes as `a`; two empty images give 0 / 0, not a
  // number.
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / static_cast<double>(a.pixels.size());
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  // Each quote inside becomes '\'' (close, escaped quote, reopen), so the shell takes any file
  // name as one word; e.g. it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Standard output of a shell command; fails the test when it exits non-zero.
std::string run(const std::string& command) {
  std::string output;
  // popen runs the command through /bin/sh; when it cannot start, the empty output is returned and
  // no failure is recorded.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose gives the command's wait status, which is 0 only for a normal exit with code 0.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

// Reads a stored record with the sqlite3 tool, not with our store.
std::string stored_hex(const fs::path& db, const std::string& key, const char* part) {
  // The key is pasted into the SQL as it is, so it must hold no single quote; `part` is an SQL
  // expression over the value column.
  auto out =
      run(fmt::format("sqlite3 -readonly {} \"SELECT hex({}) FROM thumbnails_v2 WHERE key = "
                      "'{}'\"",
                      shell_quote(db.string()), part, key));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string hex_le(uint64_t value, int bytes) {
  std::string hex;
  // Least significant byte first, as the record stores its numbers; e.g. hex_le(0x0102, 4) is
  // "02010000".
  for (int i = 0; i < bytes; ++i) hex += fmt::format("{:02X}", (value >> (8 * i)) & 0xFF);
  return hex;
}

// A record built by hand, independent of the code under test.
std::string record(uint64_t size, uint64_t mtime_ms, uint32_t w, uint32_t h, uint8_t format, std::string_view payload,
                   std::string_view magic = "KTH2") {
  // Header: the 4 magic bytes, file size and modification time in milliseconds as 8 little-endian
  // bytes each, width and height as 4 each, then a format byte, 29 bytes in all, which is why the
  // tests read substr(value, 1, 29) and substr(value, 30).
  std::string bytes(magic);
  for (auto [value, n] : {std::pair<uint64_t, int>{size, 8}, {mtime_ms, 8}, {w, 4}, {h, 4}})
    for (int i = 0; i < n; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  bytes += static_cast<char>(format);
  return bytes + std::string(payload);
}

void store_raw(const fs::path& db_path, const std::string& key, std::string_view value) {
  // Goes through the key-value layer and not ThumbCache::put, so any bytes at all can be made a
  // record.
  auto db = kv::Database::open(db_path, kv::Access::ReadWrite);
  ASSERT_TRUE(db) << db.error().message;
  auto txn = db->begin_write();
  ASSERT_TRUE(txn);
  auto table = txn->open_table("thumbnails_v2");
  ASSERT_TRUE(table);
  ASSERT_TRUE(table->insert(key, std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size())));
  ASSERT_TRUE(txn->commit());
}

// The error text of a failed call, or "" when it succeeded.
std::string error_of(const std::expected<void, std::string>& result) { return result ? std::string() : result.error(); }

std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  // Sorted, since directory_iterator gives no set order, so that two listings compare equal when
  // the same names are there.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder with one image file of known size and modification time.
struct Folder {
  TempDir dir;
  fs::path image = dir.path() / "photo.jpg";
  fs::path db = dir.path() / ".kavlo_thumbs.db";
  // With kMtimeNs the expected stamp is 1700000000 * 1000 + 123 milliseconds, the value the tests
  // compare with.
  static constexpr time_t kMtime = 1700000000;
  static constexpr long kMtimeNs = 123456789;  // 123 ms and a fraction that is cut off

  Folder() {
    write_file(image, "not really a photo, only its size and time matter");
    set_mtime(image, kMtime, kMtimeNs);
  }
};

// A second sqlite3 process that holds the database in some state until it is destroyed.
class OtherProcess {
 public:
  // Forks sqlite3 on two pipes, sends the SQL followed by a .print ready command and reads until
  // "ready" comes back, so once the constructor returns the tool has run the statements and holds
  // whatever lock they took; an open transaction stays open because the tool keeps waiting for
  // input.
  OtherProcess(const fs::path& db, const std::string& sql) {
    int to_child[2], from_child[2];
    EXPECT_EQ(pipe(to_child), 0);
    EXPECT_EQ(pipe(from_child), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      // The child closes the writing end it does not use, so the tool sees end of input once the
      // parent closes its own.
      close(to_child[1]);
      close(from_child[0]);
      execlp("sqlite3", "sqlite3", db.c_str(), nullptr);
      _exit(127);
    }
    // The parent closes the child's ends too; otherwise a read from the tool would never see end
    // of file should it die.
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    const std::string script = sql + "\n.print ready\n";
    EXPECT_EQ(write(input_, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    std::string seen;
    char c;
    while (seen.find("ready") == std::string::npos && read(output_, &c, 1) == 1) seen += c;
    EXPECT_NE(seen.find("ready"), std::string::npos) << seen;
  }
  ~OtherProcess() {
    close(input_);  // the tool ends at end of input, dropping what it holds
    close(output_);
    int status;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// ---- is_dir_writable ----

TEST(IsDirWritable, WritableFolderLeavesNoProbeBehind) {
  TempDir dir;
  // A probe file of that name is already there, left over; the check must still succeed and leave
  // no such file.
  std::ofstream(dir.path() / ".kavlo_write_test.tmp") << "left over";
  EXPECT_TRUE(is_dir_writable(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".kavlo_write_test.tmp"));
}

TEST(IsDirWritable, MissingOrReadOnlyFolderIsNotWritable) {
  TempDir dir;
  EXPECT_FALSE(is_dir_writable(dir.path() / "missing"));
  set_read_only(dir.path(), true);
  EXPECT_FALSE(is_dir_writable(dir.path()));
}

// ---- storing and reading back ----

struct PayloadCase {
  const char* name;
  // Alpha of the top-left pixel: 255 keeps the picture opaque, anything less makes that one pixel
  // translucent.
  uint8_t alpha_of_one_pixel;
  uint8_t format;
  const char* identified;  // what ImageMagick makes of the stored payload
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

class StoredPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(StoredPayload, IsReadBackAndIsTheRightFileFormat) {
  const auto& c = GetParam();
  Folder f;
  auto cache = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->writable());
  EXPECT_EQ(cache->db_path(), f.db);

  RgbaImage image = gradient(64, 48);
  // One pixel below full alpha is enough for the record to be stored as format 2, PNG, instead of
  // format 1, JPEG.
  image.pixels[3] = c.alpha_of_one_pixel;
  ASSERT_TRUE(cache->put(f.image, image));

  const auto back = cache->get(f.image);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 64u);
  EXPECT_EQ(back->height, 48u);
  ASSERT_EQ(back->pixels.size(), image.pixels.size());
  // PNG must give the pixels back exactly; JPEG may differ by a mean of under 3 per byte, which
  // the smooth gradient allows.
  if (c.format == 2) {
    EXPECT_EQ(back->pixels, image.pixels);
  } else {
    EXPECT_LT(mean_abs_difference(*back, image), 3.0);
  }

  // The header as the sqlite3 tool sees it.
  const std::string header = stored_hex(f.db, "photo.jpg", "substr(value, 1, 29)");
  // The time is cut to whole milliseconds: kMtimeNs 123456789 gives 123.
  EXPECT_EQ(header, "4B544832" + hex_le(fs::file_size(f.image), 8) + hex_le(uint64_t{Folder::kMtime} * 1000 + 123, 8) +
                        hex_le(64, 4) + hex_le(48, 4) + fmt::format("{:02X}", c.format));

  // The payload, decoded by an independent tool.
  const fs::path payload = f.dir.path() / "payload.bin";
  // The tool's writefile saves the bytes after the 29-byte header; the paths go in as shell
  // variables so that quoting them once is enough.
  run(
      fmt::format("DB={} OUT={}; sqlite3 -readonly \"$DB\" \"SELECT writefile('$OUT', "
                  "substr(value, 30)) FROM thumbnails_v2 WHERE key = 'photo.jpg'\" >/dev/null",
                  shell_quote(f.db.string()), shell_quote(payload.string())));
  EXPECT_EQ(run(fmt::format("/usr/bin/identify -format '%m %w %h %[channels]' {}", shell_quote(payload.string()))),
            c.identified);
  const auto bytes = read_bytes(payload);
  if (c.format == 1) {
    // Quality 65 and no chroma subsampling: 1x1 for each of the three components.
    EXPECT_EQ(
        run(fmt::format("/usr/bin/identify -format '%Q %[jpeg:sampling-factor]' {}", shell_quote(payload.string()))),
        "65 1x1,1x1,1x1");
    // SOI, then JFIF 1.02 with aspect-ratio units and a density of 1 x 1.
    const std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',
                                       'F',  0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01};
    ASSERT_GE(bytes.size(), jfif.size());
    EXPECT_TRUE(std::equal(jfif.begin(), jfif.end(), bytes.begin()));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\xFF\xC0"), std::string::npos) << "baseline frame expected";
  } else {
    // pngcheck -vv names the zlib compression level and lists every chunk, so the stored PNG must
    // use the fastest level and carry no colour profile or EXIF chunk.
    const std::string check = run(fmt::format("pngcheck -vv {}", shell_quote(payload.string())));
    EXPECT_NE(check.find("superfast compression"), std::string::npos) << check;
    EXPECT_EQ(check.find("iCCP"), std::string::npos);
    EXPECT_EQ(check.find("eXIf"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(ThumbCache, StoredPayload,
                         testing::Values(PayloadCase{"Opaque", 255, 1, "JPEG 64 48 srgb"},
                                         PayloadCase{"OnePixelNotQuiteOpaque", 254, 2, "PNG 64 48 srgba"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbCache, RecordIsIgnoredWhileItsFileDiffersAndReplacedByTheNextPut) {
  Folder f;
  auto cache = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->put(f.image, gradient(8, 8)));

  // Stamps compare by whole milliseconds: +1000000 ns turns 123 into 124 and misses, while
  // 123456789 + 500000 ns is 123956789 ns, still 123 ms, and hits.
  ASSERT_NO_FATAL_FAILURE(set_mtime(f.image, Folder::kMtime, Folder::kMtimeNs + 1000000));  // one millisecond later
  EXPECT_FALSE(cache->get(f.image));
  ASSERT_NO_FATAL_FAILURE(set_mtime(f.image, Folder::kMtime, Folder::kMtimeNs + 500000));  // same millisecond
  EXPECT_TRUE(cache->get(f.image));

  std::ofstream(f.image, std::ios::app) << "x";  // longer, same time
  // Appending changed only the size once the time is set back, which the write itself had moved.
  ASSERT_NO_FATAL_FAILURE(set_mtime(f.image, Folder::kMtime, Folder::kMtimeNs));
  EXPECT_FALSE(cache->get(f.image));

  // put replaces the stale record; width 4 tells the new one from the old 8.
  ASSERT_TRUE(cache->put(f.image, gradient(4, 2)));
  const auto back = cache->get(f.image);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 4u);
}

// A thumbnail is stamped with what its file was when it was read: one whose file changed since
// is not stored, as it may show the picture before the change.
TEST(ThumbCache, PutStoresNothingWhenTheFileChangedSinceItWasRead) {
  Folder f;
  auto cache = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(cache);
  // The stamp is the file's size and modification time as they are now, before either change
  // below.
  const auto read_at = thumb_stamp(f.image);
  ASSERT_TRUE(read_at);
  EXPECT_EQ(read_at->mtime_ms, uint64_t(Folder::kMtime) * 1000 + 123);

  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"rewritten longer", [&] { std::ofstream(f.image, std::ios::app) << "more"; }},
      {"touched", [&] { set_mtime(f.image, Folder::kMtime + 1, 0); }},
  };
  // The cases build on each other, each leaving the file further from read_at; put with that old
  // stamp must refuse, and get misses as no record was ever stored.
  for (const auto& c : cases) {
    c.change();
    EXPECT_FALSE(cache->put(f.image, gradient(8, 8), read_at)) << c.what;
    EXPECT_FALSE(cache->get(f.image)) << c.what;
  }
  ASSERT_TRUE(cache->put(f.image, gradient(4, 2), thumb_stamp(f.image)));  // unchanged since
  EXPECT_TRUE(cache->get(f.image));
}

TEST(ThumbCache, FileFromBefore1970IsStampedZeroAndStillMatches) {
  Folder f;
  // A time one day before 1970; bytes 13 to 20, after the magic and the size, are the time field
  // and must read 0, and get still hits because the file is stamped 0 the same way when read.
  ASSERT_NO_FATAL_FAILURE(set_mtime(f.image, -86400, 0));
  auto cache = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->put(f.image, gradient(8, 8)));
  EXPECT_EQ(stored_hex(f.db, "photo.jpg", "substr(value, 13, 8)"), hex_le(0, 8));
  EXPECT_TRUE(cache->get(f.image));
}

TEST(ThumbCache, StoredValuesAreJudgedByLengthMagicFormatAndContent) {
  Folder f;
  auto cache = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(cache);
  const uint64_t size = fs::file_size(f.image);
  const uint64_t mtime = uint64_t{Folder::kMtime} * 1000 + 123;

  // Real files of each kind, made by ImageMagick.
  const auto made_by_convert = [&](const char* name, const char* colour) {
    const fs::path file = f.dir.path() / name;
    run(fmt::format("/usr/bin/convert -size 6x4 xc:{} {}", colour, shell_quote(file.string())));
    const auto bytes = read_bytes(file);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string png_data = made_by_convert("a.png", "red");
  const std::string jpg_data = made_by_convert("a.jpg", "blue");
  const std::string gif_data = made_by_convert("a.gif", "green");
  // Two RGBA pixels, exactly the payload of a 2 x 1 raw record.
  const std::string two_pixels("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

  struct Case {
    const char* what;
    std::string value;
    bool hit;
  };
  // The format byte does not bind the decoder: PNG stored as 1 and JPEG as 2 still load, while
  // GIF, garbage, truncated data and a decoded size other than the header's fail. Raw format 0
  // needs exactly width * height * 4 bytes, and the 0xFFFFFFFF by 0xFFFFFFFF and 513-wide records
  // are refused.
  const Case cases[] = {
      {"shorter than a header", "KTH2\x01\x02", false},
      {"header only, raw 0 x 0", record(size, mtime, 0, 0, 0, ""), true},
      {"other magic", record(size, mtime, 2, 1, 0, two_pixels, "KTH1"), false},
      {"other size", record(size + 1, mtime, 2, 1, 0, two_pixels), false},
      {"other time", record(size, mtime + 1, 2, 1, 0, two_pixels), false},
      {"raw of the right length", record(size, mtime, 2, 1, 0, two_pixels), true},
      {"raw one byte short", record(size, mtime, 2, 1, 0, two_pixels.substr(1)), false},
      {"raw with a huge size", record(size, mtime, 0xFFFFFFFF, 0xFFFFFFFF, 0, two_pixels), false},
      {"unknown format 3", record(size, mtime, 6, 4, 3, png_data), false},
      {"PNG stored as format 1", record(size, mtime, 6, 4, 1, png_data), true},
      {"JPEG stored as format 2", record(size, mtime, 6, 4, 2, jpg_data), true},
      {"GIF stored as format 1", record(size, mtime, 6, 4, 1, gif_data), false},
      {"PNG of another size than the record's", record(size, mtime, 6, 5, 2, png_data), false},
      {"raw larger than the thumbnail box", record(size, mtime, 513, 1, 0, std::string(513 * 4, 'x')), false},
      {"garbage as format 1", record(size, mtime, 6, 4, 1, "garbage"), false},
      {"truncated PNG", record(size, mtime, 6, 4, 2, png_data.substr(0, 40)), false},
  };
  for (const auto& c : cases) {
    // Every case is stored under the same key photo.jpg, and get is asked right after each store.
    ASSERT_NO_FATAL_FAILURE(store_raw(f.db, "photo.jpg", c.value));
    const auto got = cache->get(f.image);
    EXPECT_EQ(got.has_value(), c.hit) << c.what;
    if (got && std::string_view(c.what) == "raw of the right length") {
      EXPECT_EQ(got->width, 2u);
      EXPECT_EQ(std::string(got->pixels.begin(), got->pixels.end()), two_pixels);
    }
    if (got && std::string_view(c.what).starts_with("PNG")) {
      EXPECT_EQ(got->width, 6u);
      // The PNG made with xc:red, so the top-left red channel is 255.
      EXPECT_EQ(got->pixels[0], 255);  // red
    }
  }
}

TEST(ThumbCache, KeysAreExactFileNames) {
  TempDir dir;
  const fs::path lower = dir.path() / "a.jpg", upper = dir.path() / "A.jpg";
  write_file(lower, "lower");
  write_file(upper, "upper case");
  auto cache = ThumbCache::open(dir.path());
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->put(lower, gradient(2, 2)));
  ASSERT_TRUE(cache->put(upper, gradient(4, 4)));
  ASSERT_TRUE(cache->get(lower));
  EXPECT_EQ(cache->get(lower)->width, 2u);
  EXPECT_EQ(cache->get(upper)->width, 4u);

  // The same file reached through another folder spelling has the same key.
  EXPECT_TRUE(cache->get(dir.path() / "." / "a.jpg"));

  // retain_only matches by file name alone, whatever folder the path names: /elsewhere/A.jpg keeps
  // A.jpg and drops a.jpg.
  cache->retain_only(std::vector<fs::path>{"/elsewhere/A.jpg"});
  EXPECT_FALSE(cache->get(lower));
  EXPECT_TRUE(cache->get(upper));

  ASSERT_TRUE(cache->remove(upper));
  EXPECT_FALSE(cache->get(upper));
  EXPECT_TRUE(cache->remove(upper)) << "a missing record is no error";
}

TEST(ThumbCache, UnusableNamesAndMissingFiles) {
  TempDir dir;
  const fs::path bad_name = dir.path() / "bad\xFF.jpg";
  write_file(bad_name, "x");
  auto cache = ThumbCache::open(dir.path());
  ASSERT_TRUE(cache);
  // Paths the store cannot key: a name holding a 0xFF byte, the root, which has no file name, and
  // one ending in "..".
  for (const fs::path& path : {bad_name, fs::path("/"), dir.path() / ".."}) {
    EXPECT_EQ(error_of(cache->put(path, gradient(2, 2))), "Invalid filename") << path;
    EXPECT_EQ(error_of(cache->remove(path)), "Invalid filename") << path;
    EXPECT_FALSE(cache->get(path)) << path;
  }
  const fs::path missing = dir.path() / "missing.jpg";
  // A missing file has no size or time to stamp, so put fails.
  EXPECT_EQ(error_of(cache->put(missing, gradient(2, 2))), "Cannot get file metadata");
  EXPECT_FALSE(cache->get(missing));
}

// ---- opening ----

TEST(ThumbCache, ReadOnlyFolderReadsAnExistingDatabaseAndWritesNothing) {
  Folder f;
  const fs::path other = f.dir.path() / "other.png";
  write_file(other, "other");
  {
    auto cache = ThumbCache::open(f.dir.path());
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->put(f.image, gradient(8, 8)));
  }
  // Listing and database bytes are taken once the folder is read-only, so any later write or new
  // file, such as a journal, shows up as a difference.
  set_read_only(f.dir.path(), true);
  const auto listing = folder_listing(f.dir.path());
  const auto db_bytes = read_bytes(f.db);

  auto cache = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(cache);
  EXPECT_FALSE(cache->writable());
  EXPECT_TRUE(cache->get(f.image));
  // A read-only handle reports success for put, remove and retain_only but changes nothing:
  // photo.jpg keeps its record and other.png never gets one.
  EXPECT_TRUE(cache->put(other, gradient(8, 8)));
  EXPECT_TRUE(cache->remove(f.image));
  cache->retain_only({});
  EXPECT_TRUE(cache->get(f.image));
  EXPECT_FALSE(cache->get(other));
  // Closed before comparing, so anything written on close would be caught too.
  cache.reset();

  EXPECT_EQ(folder_listing(f.dir.path()), listing);
  EXPECT_EQ(read_bytes(f.db), db_bytes);
}

TEST(ThumbCache, ReadOnlyFolderWithoutUsableDatabaseGetsNone) {
  // With no database and with a file that is not one, open gives no handle and creates nothing in
  // the read-only folder.
  for (const bool damaged : {false, true}) {
    TempDir dir;
    if (damaged) write_file(dir.path() / ".kavlo_thumbs.db", "not a database at all");
    set_read_only(dir.path(), true);
    const auto listing = folder_listing(dir.path());
    EXPECT_FALSE(ThumbCache::open(dir.path())) << damaged;
    EXPECT_EQ(folder_listing(dir.path()), listing) << damaged;
  }
}

TEST(ThumbCache, UnreadableDatabaseInWritableFolderIsReplacedByAnEmptyOne) {
  struct Case {
    const char* what;
    std::string make;  // shell command run on the database path ($DB)
  };
  // Files at the database path the store cannot use, among them a real SQLite file of another
  // program and one whose thumbnails_v2 table holds a bad record; each is replaced, so afterwards
  // thumbnails_v2 is the only table.
  const Case cases[] = {
      {"garbage", "printf 'not a database, not even close' > \"$DB\""},
      {"damaged header", "printf 'SQLite format 3\\000\\377\\377garbage' > \"$DB\""},
      {"empty file", ": > \"$DB\""},
      {"another program's SQLite file",
       "sqlite3 \"$DB\" 'CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
       " INSERT INTO notes (text) VALUES (\"keep out\")'"},
      {"SQLite file with a look-alike table",
       "sqlite3 \"$DB\" \"CREATE TABLE thumbnails_v2 (key TEXT PRIMARY KEY, value BLOB);"
       " INSERT INTO thumbnails_v2 VALUES ('photo.jpg', x'00')\""},
  };
  for (const auto& c : cases) {
    Folder f;
    // DB is a shell variable so that each command can quote "$DB" itself.
    run(fmt::format("DB={}; {}", shell_quote(f.db.string()), c.make));
    auto cache = ThumbCache::open(f.dir.path());
    ASSERT_TRUE(cache) << c.what;
    EXPECT_FALSE(cache->get(f.image)) << c.what;
    EXPECT_TRUE(cache->put(f.image, gradient(4, 4))) << c.what;
    EXPECT_TRUE(cache->get(f.image)) << c.what;
    EXPECT_EQ(run(fmt::format("sqlite3 -readonly {} \"SELECT name FROM sqlite_schema WHERE "
                              "type = 'table'\"",
                              shell_quote(f.db.string()))),
              "thumbnails_v2\n")
        << c.what;
  }
}

TEST(ThumbCache, SecondOpenWhileTheFirstIsOpenKeepsTheThumbnails) {
  Folder f;
  auto first = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->put(f.image, gradient(8, 8)));

  auto second = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->writable());
  EXPECT_TRUE(second->get(f.image));
  // Keeping photo.jpg on the second handle must leave it readable through the first, so a second
  // open does not start the file afresh.
  second->retain_only(std::vector<fs::path>{f.image});
  EXPECT_TRUE(first->get(f.image));

  // Another process reading the file at the same time changes nothing either.
  OtherProcess reader(f.db, "BEGIN; SELECT count(*) FROM thumbnails_v2;");
  auto third = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->get(f.image));
  EXPECT_TRUE(third->put(f.image, gradient(2, 2)));
  EXPECT_EQ(first->get(f.image)->width, 2u);
}

TEST(ThumbCache, FileLockedByAnotherProcessIsNeitherWaitedForNorDeleted) {
  Folder f;
  {
    auto cache = ThumbCache::open(f.dir.path());
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->put(f.image, gradient(8, 8)));
  }
  {
    // A writer in the middle of a transaction: reading goes on, writing fails at once.
    OtherProcess writer(f.db, "BEGIN IMMEDIATE; INSERT INTO thumbnails_v2 VALUES ('x', x'00');");
    auto cache = ThumbCache::open(f.dir.path());
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->get(f.image));
    const auto put = cache->put(f.image, gradient(2, 2));
    ASSERT_FALSE(put);
    // The error text names the step that failed, beginning the write; remove fails the same way.
    EXPECT_TRUE(put.error().starts_with("DB write begin error: ")) << put.error();
    EXPECT_FALSE(cache->remove(f.image));
  }
  {
    // A process that keeps the whole file to itself: no handle, and the file stays.
    OtherProcess owner(f.db,
                       "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                       " INSERT INTO thumbnails_v2 VALUES ('x', x'00');");
    EXPECT_FALSE(ThumbCache::open(f.dir.path()));
  }
  // Once the locks are gone the 8-wide record from the first put reads back, so neither locked
  // open replaced the file.
  auto cache = ThumbCache::open(f.dir.path());
  ASSERT_TRUE(cache);
  const auto back = cache->get(f.image);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 8u);
}

// The loader keeps the handle in a slot it moves a new folder's handle into.
static_assert(std::is_nothrow_move_constructible_v<ThumbCache>);
// These fail the build, not a test, if moving a ThumbCache can throw.
static_assert(std::is_nothrow_move_assignable_v<ThumbCache>);

}  // namespace
}  // namespace kavlo
