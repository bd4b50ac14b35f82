// The decoder module's one exported symbol.
#include "modules/decoders.h"
#include "platform/codec/decoder_module.h"

// extern "C" with default visibility keeps this symbol unmangled and exported, so it can be looked
// up by name.
extern "C" [[gnu::visibility("default")]] const kavlo::codec::DecoderModule* kavlo_decoder_module() {
  namespace m = kavlo::codec::modular;
  // Being static constexpr, the table outlives every call, and each call returns the same pointer.
  static constexpr kavlo::codec::DecoderModule module{
      .decode_tiff = m::decode_tiff,
      .tiff_size = m::tiff_size,
      .decode_gif = m::decode_gif,
      .decode_webp = m::decode_webp,
      .decode_dds = m::decode_dds,
      .decode_exr = m::decode_exr,
  };
  return &module;
}
