// The 24 MP photo the benches that save and delete work on: made once with ImageMagick into
// `dir`, then copied fresh into `dir`/folder for each run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kavlo::bench {

inline std::filesystem::path photo_copy(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "folder");
  const fs::path source = dir / "photo_6000x4000.jpg";
  if (!fs::exists(source)) {
    const std::string cmd =
        "/usr/bin/convert -seed 1 -size 6000x4000 plasma:fractal -blur 0x1 -quality 90 '" + source.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not make " + source.string());
  }
  const fs::path copy = dir / "folder" / "photo.jpg";
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  return copy;
}

}  // namespace kavlo::bench
