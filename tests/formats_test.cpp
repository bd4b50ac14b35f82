// The table of formats against what reads it: sniffing, decoding, the folder listing and the
// open dialog's extensions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "folder_scan.h"
#include "image_decode.h"
#include "platform/codec.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// A file of each format, made by other programs than ours.
struct Sample {
  std::string_view format;
  fs::path file;
};

std::string upper(std::string_view text) {
  // Each byte goes through unsigned char, since std::toupper is undefined for negative char
  // values.
  std::string out(text);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

fs::path image(const char* name) { return fixture_dir() / "images" / name; }

const Sample* sample_of(std::string_view format) {
  // The table is built once on the first call.
  static const Sample samples[] = {
      {"JPEG", image("quad.jpg")},
      {"PNG", image("quad.png")},
      {"GIF", image("quad.gif")},
      {"WebP", image("quad.webp")},
      {"BMP", image("quad.bmp")},
      {"TIFF", image("quad.tif")},
      {"HEIF", image("quad.heic")},
      {"AVIF", image("fake.avif")},
      {"ICO", image("ico_png.ico")},
      {"TGA", image("quad.tga")},
      {"QOI", image("quad.qoi")},
      {"Radiance HDR", image("quad.hdr")},
      {"OpenEXR", image("quad.exr")},
      {"PNM", image("pnm_p3.ppm")},
      {"video", fixture_dir() / "videos" / "small_320x240.mp4"},
      {"DDS", image("dds_rgba.dds")},
      {"Farbfeld", image("quad.ff")},
  };
  // The search is by the format field. nullptr marks a table row with no sample, which the
  // assertion below turns into a failure.
  const auto found = std::ranges::find(samples, format, &Sample::format);
  return found == std::end(samples) ? nullptr : found;
}

// Each row's sample, under each of its extensions in both letter cases, is listed, recognised
// and decoded (or not) as the row says.
TEST(FileFormats, EachExtensionOpensAsItsRowSays) {
  for (const codec::FileFormat& format : codec::file_formats()) {
    SCOPED_TRACE(format.name);
    const Sample* sample = sample_of(format.name);
    ASSERT_NE(sample, nullptr) << "a new format needs a sample here";
    const auto content = read_bytes(sample->file);
    ASSERT_FALSE(content.empty()) << sample->file;
    // A format with a signature must be sniffed from its bytes and get a decoder exactly when the
    // row names a decode function. A format without one must not be sniffed at all.
    if (format.signature) {
      EXPECT_EQ(codec::guess_format(content), format.signature->format);
      EXPECT_EQ(codec::make_decoder(content).has_value(), format.signature->decode != nullptr);
    } else {
      EXPECT_EQ(codec::guess_format(content), std::nullopt);
    }
    TempDir dir;
    for (const codec::FileExtension& extension : format.extensions) {
      // Each extension must map back to this very row.
      EXPECT_EQ(codec::format_of_extension(extension.name), &format) << extension.name;
      // The sample is copied under the lower-case and the upper-case extension, so both spellings
      // must behave alike.
      for (const std::string& name : {"sample." + std::string(extension.name), "SAMPLE." + upper(extension.name)}) {
        const fs::path path = dir.path() / name;
        fs::copy_file(sample->file, path);
        EXPECT_EQ(is_video(path), format.opened_as == codec::OpenedAs::Video) << name;
        if (format.opened_as == codec::OpenedAs::Video) continue;  // played, not decoded here
        const bool decoded =
            format.opened_as == codec::OpenedAs::Heif || (format.signature && format.signature->decode);
        const auto full = load_full(path);
        // The loader's error text is printed only when loading failed.
        EXPECT_EQ(full.has_value(), decoded) << name << ": " << (full ? "" : full.error());
      }
    }
  }
}

TEST(FileFormats, TheFolderAndTheOpenDialogListTheTablesExtensions) {
  // The open dialog's order.
  EXPECT_EQ(codec::listed_extensions(),
            (std::vector<std::string>{"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif",
                                      "ico", "tga", "qoi", "hdr", "exr", "pnm", "mp4", "mov"}));
  TempDir dir;
  std::vector<std::string> listed;
  for (const std::string& extension : codec::listed_extensions()) {
    listed.push_back("a." + extension);
    write_file(dir.path() / listed.back(), "x");
  }
  // None of these is listed: "dds" and "ff" name table formats, and the others are near-misses or
  // plain text.
  for (const char* unlisted : {"a.dds", "a.ff", "a.jpe", "a.heics", "a.mp", "a.txt"})
    write_file(dir.path() / unlisted, "x");
  std::vector<std::string> names;
  for (const fs::path& file : scan_folder(dir.path(), SortBy::Filename, false))
    names.push_back(file.filename().string());
  // Sorting both sides compares only which files are listed, not their order.
  std::ranges::sort(listed);
  std::ranges::sort(names);
  EXPECT_EQ(names, listed);
  // The lookup is case-sensitive and expects lower case: "JPG" and the empty string find no
  // format.
  for (const char* unlisted : {"dds", "ff", "jpe", "", "JPG"}) EXPECT_EQ(codec::format_of_extension(unlisted), nullptr);
}

// A registered format gives file managers a MIME type for each of its extensions.
TEST(FileFormats, RegisteredFormatsNameTheirMimeTypes) {
  for (const codec::FileFormat& format : codec::file_formats()) {
    for (const codec::FileExtension& extension : format.extensions)
      EXPECT_EQ(extension.mime_type.empty(), !format.registered) << format.name << " " << extension.name;
  }
}

}  // namespace
}  // namespace kavlo
