// OpenEXR's libraries would cost every start of the viewer a megabyte and their constructors,
// while EXR files are rare: their decoder is a module beside the program, loaded when the first
// one is decoded.
#include <filesystem>
#include <system_error>

#include "platform/codec/exr_module.h"
#include "platform/dynamic_library.h"

namespace kavlo::codec {
namespace {

struct ExrModule {
  ExrEntry decode;
};

[[nodiscard]] std::expected<ExrModule, std::string> open_module() {
  constexpr const char* kFailure = "EXR decoder not available";
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(fmt::format("{}: {}", kFailure, error.message()));
  const std::string file = (self.parent_path() / kExrModule).string();
  return load_functions<ExrModule>(file.c_str(), kFailure,
                                   [](DynamicLibrary& l, ExrModule& m) { return l.bind(kExrEntry, m.decode); });
}

// Loaded once, whichever loader thread decodes the first EXR file.
const std::expected<ExrModule, std::string>& exr_module() {
  static const std::expected<ExrModule, std::string> loaded = open_module();
  return loaded;
}

}  // namespace

DecodeResult decode_exr(Bytes data) {
  const auto& module = exr_module();
  if (!module) return std::unexpected(module.error());
  DecodeResult result = std::unexpected(std::string());
  module->decode(data, &result);
  return result;
}

}  // namespace kavlo::codec
