// load_full, load_first_look and load_thumbnail on a 6000 x 4000 JPEG and PNG, each next to a plain decode of the
// same file with the library alone (read the file, decode into an RGBA buffer), so the overhead of
// our layer reads as a ratio.
//
// The two pictures are made once with ImageMagick into $KAVLO_BENCH_DIR (default
// /tmp/kavlo-decode-bench) and reused by later runs.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "first_look.h"
#include "image_decode.h"
#include "platform/codec.h"

namespace {

namespace fs = std::filesystem;

fs::path bench_dir() {
  const char* env = std::getenv("KAVLO_BENCH_DIR");
  return env ? fs::path(env) : fs::temp_directory_path() / "kavlo-decode-bench";
}

// A photo-like picture (a blurred plasma) as JPEG and PNG, made when missing.
const fs::path& picture(const char* ext) {
  static const fs::path dir = [] {
    const fs::path d = bench_dir();
    fs::create_directories(d);
    const fs::path jpg = d / "photo_6000x4000.jpg", png = d / "photo_6000x4000.png";
    if (!fs::exists(jpg)) {
      const std::string cmd =
          "/usr/bin/convert -seed 1 -size 6000x4000 plasma:fractal -blur 0x1 -quality 90 '" + jpg.string() + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not make " + jpg.string());
    }
    if (!fs::exists(png)) {
      const std::string cmd = "/usr/bin/convert '" + jpg.string() + "' '" + png.string() + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not make " + png.string());
    }
    return d;
  }();
  static const fs::path jpg = dir / "photo_6000x4000.jpg", png = dir / "photo_6000x4000.png";
  return std::string(ext) == "jpg" ? jpg : png;
}

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plain libjpeg-turbo: the file into memory, then straight into RGBA rows.
std::vector<uint8_t> libjpeg_decode(const fs::path& path) {
  const auto data = read_all(path);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), data.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> pixels(size_t(cinfo.output_width) * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

// Plain libspng: the file into memory, then decoded to RGBA8.
std::vector<uint8_t> spng_decode(const fs::path& path) {
  const auto data = read_all(path);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, data.data(), data.size());
  size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<uint8_t> pixels(size);
  spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  spng_ctx_free(ctx);
  return pixels;
}

void BM_LibjpegTurbo(benchmark::State& state) {
  const fs::path& path = picture("jpg");
  for (auto _ : state) benchmark::DoNotOptimize(libjpeg_decode(path));
}
void BM_Libspng(benchmark::State& state) {
  const fs::path& path = picture("png");
  for (auto _ : state) benchmark::DoNotOptimize(spng_decode(path));
}

void BM_LoadFull(benchmark::State& state, const char* ext) {
  const fs::path& path = picture(ext);
  for (auto _ : state) {
    auto image = kavlo::load_full(path);
    if (!image) state.SkipWithError(image.error().c_str());
    benchmark::DoNotOptimize(image);
  }
}
void BM_LoadThumbnail(benchmark::State& state, const char* ext) {
  const fs::path& path = picture(ext);
  for (auto _ : state) {
    auto thumb = kavlo::load_thumbnail(path, 512, 384);
    if (!thumb) state.SkipWithError(thumb.error().c_str());
    benchmark::DoNotOptimize(thumb);
  }
}

// The reduced decode shown while the full one runs (a 2560 x 1440 box gives half the size here).
void BM_LoadFirstLook(benchmark::State& state) {
  const fs::path& path = picture("jpg");
  for (auto _ : state) {
    auto look = kavlo::load_first_look(path, 2560, 1440);
    if (!look) state.SkipWithError("no first look");
    benchmark::DoNotOptimize(look);
  }
}

BENCHMARK(BM_LibjpegTurbo)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_LoadFull, jpeg, "jpg")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LoadFirstLook)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_LoadThumbnail, jpeg, "jpg")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Libspng)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_LoadFull, png, "png")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_LoadThumbnail, png, "png")->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

namespace {

// The sampler alone: 6000 x 4000 into 512 x 341.
void BM_BoxThumbnail(benchmark::State& state) {
  kavlo::RgbaImage source{6000, 4000, kavlo::PixelBytes(size_t(6000) * 4000 * 4, 0)};
  for (size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = uint8_t(i * 7 / 5);
  for (auto _ : state) benchmark::DoNotOptimize(kavlo::codec::box_thumbnail(source, 512, 341));
}
BENCHMARK(BM_BoxThumbnail)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

namespace {

// Turning a 6000 x 4000 picture upright, as for a phone photo (EXIF 6: a quarter turn clockwise).
void BM_ApplyOrientation(benchmark::State& state) {
  const kavlo::RgbaImage source{6000, 4000, kavlo::PixelBytes(size_t(6000) * 4000 * 4, 77)};
  for (auto _ : state) {
    state.PauseTiming();
    kavlo::RgbaImage copy = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(kavlo::codec::apply_orientation(std::move(copy), uint8_t(state.range(0))));
  }
}
BENCHMARK(BM_ApplyOrientation)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
