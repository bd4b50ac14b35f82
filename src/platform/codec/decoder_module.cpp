// The formats whose decoders live in the module: each call goes to the module, loaded by the
// first one.
#include "platform/codec/decoder_module.h"

#include "base/program_file.h"
#include "platform/dynamic_library.h"

namespace kavlo::codec {
namespace {

struct Entry {
  DecoderModuleEntry get;
};

// Beside the running program, as its library is; never through a search path.
[[nodiscard]] std::expected<const DecoderModule*, std::string> open_module() {
  constexpr const char* kFailure = "decoder not available";
  const auto self = program_file();
  if (!self) return std::unexpected(fmt::format("{}: {}", kFailure, self.error().message()));
  const std::string file = (self->parent_path() / kDecoderModule).string();
  auto entry = load_functions<Entry>(file.c_str(), kFailure,
                                     [](DynamicLibrary& l, Entry& e) { return l.bind(kDecoderModuleEntry, e.get); });
  if (!entry) return std::unexpected(entry.error());
  return entry->get();
}

// Loaded once, whichever loader thread decodes the first such file.
const std::expected<const DecoderModule*, std::string>& decoder_module() {
  static const std::expected<const DecoderModule*, std::string> loaded = open_module();
  return loaded;
}

// The module's decoder, or the reason it cannot be loaded.
template <auto decoder, class... Args>
DecodeResult call(Args&&... args) {
  const auto& module = decoder_module();
  if (!module) return std::unexpected(module.error());
  return ((*module)->*decoder)(std::forward<Args>(args)...);
}

}  // namespace

DecodeResult decode_tiff(Bytes data, const StopCheck& stop) { return call<&DecoderModule::decode_tiff>(data, stop); }
DecodeResult decode_gif(Bytes data) { return call<&DecoderModule::decode_gif>(data); }
DecodeResult decode_webp(Bytes data) { return call<&DecoderModule::decode_webp>(data); }
DecodeResult decode_dds(Bytes data) { return call<&DecoderModule::decode_dds>(data); }
DecodeResult decode_exr(Bytes data) { return call<&DecoderModule::decode_exr>(data); }

std::optional<StoredSize> tiff_size(Bytes data) {
  const auto& module = decoder_module();
  return module ? (*module)->tiff_size(data) : std::nullopt;
}

}  // namespace kavlo::codec
