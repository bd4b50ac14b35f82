// The first frame of a GIF, placed on its logical screen.
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "modules/decoders.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec::modular {
namespace {

struct Reader {
  Bytes data;
  size_t pos = 0;
};

// giflib's input callback: copies up to n bytes from the cursor and returns how many it copied. A
// short count is how giflib sees the end of the data; with 10 bytes left and n = 16 it gets 10,
// then 0 after that.
int read_from_memory(GifFileType* gif, GifByteType* to, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t count = std::min(size_t(n), r->data.size() - r->pos);
  std::memcpy(to, r->data.data() + r->pos, count);
  r->pos += count;
  return int(count);
}

// Deleter that closes the GIF handle on every return path of decode_gif; the close error code is
// not wanted, so nullptr goes in its place.
struct Closer {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// GifErrorString can return null for an unknown code, hence the fallback text.
std::string gif_text(int code) {
  const char* text = GifErrorString(code);
  return fmt::format("GIF: {}", text ? text : "unknown error");
}

// Reads the first frame's indices into the canvas through the colour map.
std::optional<std::string> read_frame(GifFileType* gif, int transparent, RgbaImage& canvas) {
  const GifImageDesc& desc = gif->Image;
  // The frame's own colour map, when present, is used before the screen's global one.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) return std::string("GIF has no colour map");
  if (desc.Width <= 0 || desc.Height <= 0) return std::string("GIF frame is empty");
  // One row buffer, reused for every row the frame delivers.
  std::vector<GifPixelType> line(size_t(desc.Width));
  // Interlaced frames come in four passes of rows.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // Rows arrive in stream order. For Height 5 the passes give rows 0; 4; 2; 1 and 3, so each row
    // is read once. Without interlacing it is one pass with step 1.
    const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return gif_text(gif->Error);
      const int y = desc.Top + row;
      // Rows off the canvas are skipped only after DGifGetLine has read them, so the stream stays
      // in step for the next row.
      if (y < 0 || y >= int(canvas.height)) continue;
      for (int col = 0; col < desc.Width; ++col) {
        const int x = desc.Left + col;
        const int index = line[col];
        // Transparent and out-of-map indices leave the cleared canvas pixel as it is. The value -1
        // for no transparency never equals an index.
        if (x < 0 || x >= int(canvas.width) || index == transparent || index >= map->ColorCount) continue;
        uint8_t* px = canvas.pixels.data() + (size_t(y) * canvas.width + x) * 4;
        px[0] = map->Colors[index].Red;
        px[1] = map->Colors[index].Green;
        px[2] = map->Colors[index].Blue;
        px[3] = 255;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

DecodeResult decode_gif(Bytes data) {
  Reader reader{data};
  int error = 0;
  std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&reader, read_from_memory, &error));
  if (!gif) return std::unexpected(gif_text(error));
  // Stays -1 until a graphics control extension sets it; a later one overrides an earlier one.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return std::unexpected(gif_text(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("GIF has no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return std::unexpected(gif_text(gif->Error));
      // The first sub-block starts with its length byte, so block[0] is the length and block + 1
      // is the data.
      if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be consumed until block is null before the next record can
      // be read.
      while (block)
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return std::unexpected(gif_text(gif->Error));
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return std::unexpected(gif_text(gif->Error));
    // A screen of size 0 takes the frame's size.
    const GifImageDesc& desc = gif->Image;
    // For a screen width of 0, a frame with Left 10 and Width 20 gives a 30-pixel canvas. int64_t
    // keeps the sum from overflowing int.
    const int64_t w = gif->SWidth > 0 ? gif->SWidth : int64_t(desc.Left) + desc.Width;
    const int64_t h = gif->SHeight > 0 ? gif->SHeight : int64_t(desc.Top) + desc.Height;
    // The screen outside the frame and its transparent pixels stay transparent.
    auto canvas = allocate_clear_rgba(uint64_t(std::max<int64_t>(w, 0)), uint64_t(std::max<int64_t>(h, 0)));
    // An allocation failure is returned unchanged.
    if (!canvas) return canvas;
    if (auto failure = read_frame(gif.get(), transparent, *canvas)) return std::unexpected(*failure);
    return canvas;
  }
}

}  // namespace kavlo::codec::modular
