#pragma once
// The decoders of the module beside the program (see platform/codec/decoder_module.h), as
// formats.h declares them.
#include "platform/codec/formats.h"

namespace kavlo::codec::modular {

DecodeResult decode_tiff(Bytes data, const StopCheck& stop);
std::optional<StoredSize> tiff_size(Bytes data);
DecodeResult decode_gif(Bytes data);
DecodeResult decode_webp(Bytes data);
DecodeResult decode_dds(Bytes data);
DecodeResult decode_exr(Bytes data);

}  // namespace kavlo::codec::modular
