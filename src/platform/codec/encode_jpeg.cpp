/*
 * Encodes an RgbaImage into a JPEG held in memory, using libjpeg. encode_jpeg checks the image,
 * then compress points libjpeg at a memory buffer that the library allocates and grows, feeds it
 * one row at a time and finishes the stream. encode_jpeg then copies that buffer into a vector and
 * frees it. Errors inside libjpeg reach on_error, which formats the library's text into the
 * ErrorManager and longjmps back to the setjmp in compress. ignore_message discards warnings so
 * that nothing is printed.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/codec/encode.h"

namespace kavlo::codec {
namespace {

// base must stay the first member: libjpeg holds only a jpeg_error_mgr pointer, and on_error casts
// that pointer back to the whole struct to reach jump and message.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void ignore_message(j_common_ptr) {}

// libjpeg reports errors by longjmp: nothing with a destructor may live in this frame.
// On failure, message holds the library's text. The caller frees *out either way.
[[nodiscard]] bool compress(const RgbaImage& image, int quality, unsigned char** out, unsigned long* size,
                            char* message) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error;
  err.base.output_message = ignore_message;
  // setjmp returns 0 when first called and 1 when on_error jumps back. The message is copied out
  // before the compressor is destroyed.
  if (setjmp(err.jump)) {
    std::memcpy(message, err.message, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);

  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;  // the fourth byte is skipped
  jpeg_set_defaults(&cinfo);            // YCbCr, standard Huffman tables, sequential
  // jpeg_set_quality must come after jpeg_set_defaults, because the defaults reset the
  // quantisation tables. The sampling loop also runs after the defaults so that they cannot put
  // luma back to 2 x 2.
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.optimize_coding = FALSE;
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;  // aspect ratio only
  cinfo.X_density = 1;
  cinfo.Y_density = 1;

  jpeg_start_compress(&cinfo, TRUE);
  // Each RGBA row is width x 4 bytes. For a width of 100 the stride is 400, so scanline 3 starts
  // at byte 1200. The const_cast is only there because JSAMPROW is a non-const pointer type.
  const size_t stride = size_t{image.width} * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

EncodeResult encode_jpeg(const RgbaImage& image, int quality) {
  if (auto bad = detail::check_encodable(image)) return std::unexpected(*bad);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = compress(image, quality, &out, &size, message);
  std::vector<uint8_t> bytes;
  // The buffer is freed on both paths; if no buffer was ever set up, out is still nullptr and free
  // does nothing.
  if (ok) bytes.assign(out, out + size);
  std::free(out);
  if (!ok) return std::unexpected(fmt::format("JPEG encode error: {}", message));
  return bytes;
}

}  // namespace kavlo::codec
