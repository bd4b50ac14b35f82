#pragma once
#include <filesystem>
#include <string>

namespace kavlo {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes a folder read-only even for root (the tests run as root in CI): write bits off and,
// for root, the file system's immutable flag on. Undone by set_read_only(path, false) and by
// ~TempDir for folders inside it.
void set_read_only(const std::filesystem::path& folder, bool read_only);

// Where the fixture scripts put their files.
inline std::filesystem::path fixture_dir() { return KAVLO_FIXTURE_DIR; }

}  // namespace kavlo
