#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

struct ErrorState {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool ran_out = false;  // the data ended before the picture did
  int scan = 0;          // the last input scan the progress monitor saw
  uint64_t work = 0;     // blocks of every input scan so far
  uint64_t max_work = 0;
  const StopCheck* stop = nullptr;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
  cinfo->err->format_message(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

// Warnings are not fatal to libjpeg (it fills missing data with grey); a picture cut short is to us.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorState*>(cinfo->err)->ran_out = true;
}

// A progressive file may repeat scans without end, each one a pass over the blocks of its
// components. The work of all scans is bounded by a multiple of the picture's blocks: libjpeg's
// own progressive script passes over each block 4 to 5 times and optimising encoders stay under
// 10, while a hostile file can ask for hundreds.
constexpr uint64_t kMaxPassesPerBlock = 32;

uint64_t blocks(const jpeg_component_info& c) { return uint64_t(c.width_in_blocks) * c.height_in_blocks; }

[[noreturn]] void fail(ErrorState& state, const char* message) {
  std::snprintf(state.message, sizeof state.message, "%s", message);
  std::longjmp(state.jump, 1);
}

// Called for every row handed out and, while a progressive file's scans are read, for every
// row of blocks: the place to stop a decode nobody waits for.
void on_progress(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
  if (state->stop && (*state->stop)()) fail(*state, kDecodeStopped);
  if (state->max_work == 0 || d->input_scan_number == state->scan || d->comps_in_scan < 1) return;
  state->scan = d->input_scan_number;
  for (int i = 0; i < d->comps_in_scan; ++i) state->work += blocks(*d->cur_comp_info[i]);
  if (state->work <= state->max_work) return;
  fail(*state, "JPEG data has more progressive scans than its size allows");
}

// Adobe writers store CMYK inverted, which is what libjpeg hands out for them.
void cmyk_to_rgba(const uint8_t* cmyk, uint8_t* rgba, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    const unsigned k = cmyk[3];
    for (int c = 0; c < 3; ++c) rgba[c] = uint8_t((cmyk[c] * k + 127) / 255);
    rgba[3] = 255;
  }
}

// Only C objects live in this frame, so the error jump skips no destructors. Reads the header into
// `size`; then, when `out` is given, the picture at 1/denom of its size.
[[nodiscard]] bool run(Bytes data, ErrorState& err, unsigned denom, StoredSize* size, RgbaImage* out,
                       std::string* failure) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = on_error;
  err.mgr.emit_message = on_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *failure = err.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = long(kMaxImageBytes);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  *size = StoredSize{cinfo.image_width, cinfo.image_height};
  if (!out) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  for (int i = 0; i < cinfo.num_components; ++i) err.max_work += kMaxPassesPerBlock * blocks(cinfo.comp_info[i]);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.scale_num = 1;
  cinfo.scale_denom = denom;
  jpeg_calc_output_dimensions(&cinfo);
  if (auto error = check_image_size(cinfo.output_width, cinfo.output_height, 4)) {
    jpeg_destroy_decompress(&cinfo);
    *failure = *error;
    return false;
  }
  // A progressive file is read whole here: the picture is made only once its scans are in.
  jpeg_start_decompress(&cinfo);
  *out = RgbaImage{cinfo.output_width, cinfo.output_height,
                   PixelBytes(size_t(cinfo.output_width) * cinfo.output_height * 4)};
  const size_t stride = size_t(out->width) * 4;
  while (cinfo.output_scanline < cinfo.output_height && !err.ran_out) {
    uint8_t* row = out->pixels.data() + cinfo.output_scanline * stride;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cmyk) cmyk_to_rgba(row, row, out->width);
  }
  if (err.ran_out) {
    jpeg_destroy_decompress(&cinfo);
    *failure = "JPEG data is truncated";
    return false;
  }
  jpeg_destroy_decompress(&cinfo);  // the rest of the stream (trailing markers) is not needed
  return true;
}

DecodeResult decode(Bytes data, unsigned denom, const StopCheck* stop) {
  ErrorState err;
  err.stop = stop;
  StoredSize size;
  RgbaImage image;
  std::string failure;
  if (!run(data, err, denom, &size, &image, &failure)) return std::unexpected(failure);
  return image;
}

}  // namespace

DecodeResult decode_jpeg(Bytes data, const StopCheck& stop) { return decode(data, 1, &stop); }

DecodeResult decode_jpeg_scaled(Bytes data, unsigned denom, const StopCheck& stop) {
  return decode(data, denom, &stop);
}

std::optional<StoredSize> jpeg_size(Bytes data) {
  ErrorState err;
  StoredSize size;
  std::string failure;
  if (!run(data, err, 1, &size, nullptr, &failure)) return std::nullopt;
  return size;
}

}  // namespace kavlo::codec
