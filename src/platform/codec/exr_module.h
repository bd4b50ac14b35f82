#pragma once
// What the program and the OpenEXR decoder module beside it agree on.
#include "platform/codec/formats.h"

namespace kavlo::codec {

inline constexpr const char* kExrModule = "libkavlo-exr.so";
inline constexpr const char* kExrEntry = "kavlo_decode_exr";
// Decodes the content into `result`; never throws.
using ExrEntry = void (*)(Bytes data, DecodeResult* result);

}  // namespace kavlo::codec
