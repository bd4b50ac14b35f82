/*
 * Creates a uniquely named folder with mkdtemp and removes it with everything inside. Before
 * removing, it gives write permission back to every folder in it and, for root, clears the
 * immutable flag, so that remove_all can delete their entries.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace kavlo {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kavlo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Entries cannot be deleted from a folder without write permission; symlinks are skipped so
    // that nothing outside the folder is changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) set_read_only(it->path(), false);
  }
  set_read_only(path_, false);
  fs::remove_all(path_, ignored);
}

static void set_immutable(const fs::path& folder, bool on) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    const int wanted = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (wanted != flags && ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0 && on)
      throw std::runtime_error("cannot make " + folder.string() + " immutable");
  }
  close(fd);
}

void set_read_only(const fs::path& folder, bool read_only) {
  // The immutable flag is cleared before the mode is changed and set after it, since an immutable
  // folder's mode cannot be changed.
  if (!read_only && geteuid() == 0) set_immutable(folder, false);
  std::error_code ignored;
  fs::permissions(folder,
                  read_only ? fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec
                            : fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec,
                  ignored);
  if (read_only && geteuid() == 0) set_immutable(folder, true);
}

}  // namespace kavlo
