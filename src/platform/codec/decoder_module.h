#pragma once
// What the program and its decoder module agree on. The libraries of TIFF, GIF, WebP, DDS and
// OpenEXR would cost every start of the viewer a few megabytes and their constructors, while few
// folders hold such files: their decoders live in a module beside the program (src/modules),
// loaded when the first such file is decoded.
#include "platform/codec/formats.h"

namespace kavlo::codec {

inline constexpr const char* kDecoderModule = "libkavlo-decoders.so";
inline constexpr const char* kDecoderModuleEntry = "kavlo_decoder_module";

// The module's decoders, as formats.h declares them.
struct DecoderModule {
  DecodeResult (*decode_tiff)(Bytes data, const StopCheck& stop);
  std::optional<StoredSize> (*tiff_size)(Bytes data);
  DecodeResult (*decode_gif)(Bytes data);
  DecodeResult (*decode_webp)(Bytes data);
  DecodeResult (*decode_dds)(Bytes data);
  DecodeResult (*decode_exr)(Bytes data);
};
using DecoderModuleEntry = const DecoderModule* (*)();

}  // namespace kavlo::codec
