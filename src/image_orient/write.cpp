// Rewriting a photo without ever leaving it half written.
//
// Renaming a finished temporary file over the photo would be atomic, but it gives the photo a
// new inode: a new creation time (which cannot be set back on this system, and creation-date
// sorting relies on it), and it would replace a symbolic link by a plain file. So the new bytes
// go into the photo's own inode, and only after a complete copy of the old bytes is safely on
// disk next to it:
//   1. write the old bytes to ".NAME.kavlo-backup.tmp", fsync, rename to ".NAME.kavlo-backup",
//      fsync the folder;
//   2. write the new bytes into the photo, truncate, fsync;
//   3. remove the backup, fsync the folder.
// When step 2 fails, the old bytes are written back into the photo; when that fails too, the
// backup is renamed over the photo (the photo survives, its creation time does not). A crash in
// step 2 leaves the complete old photo in ".NAME.kavlo-backup": that name only ever holds a
// complete copy, because the copy gets it by a rename after its fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "image_orient.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

fs::path with_suffix(const fs::path& path, const char* suffix) {
  return path.parent_path() / ("." + path.filename().native() + suffix);
}

fs::path backup_path(const fs::path& path) { return with_suffix(path, ".kavlo-backup"); }

std::error_code sync_folder(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  return ::fsync(fd.get()) == 0 ? std::error_code{} : last_error();
}

// The whole content of an open file: written from 0, cut to its size, on disk.
std::error_code put_content(int fd, std::span<const std::uint8_t> bytes, FileWriter& writer) {
  if (auto error = writer.write_at(fd, bytes, 0)) return error;
  if (auto error = writer.set_size(fd, bytes.size())) return error;
  return writer.sync(fd);
}

// Step 1: a complete, durable copy of the old bytes under the backup name.
std::error_code write_backup(const fs::path& path, std::span<const std::uint8_t> old_bytes, FileWriter& writer) {
  const fs::path temporary = with_suffix(path, ".kavlo-backup.tmp");
  ::unlink(temporary.c_str());  // a leftover of an interrupted backup is incomplete anyway
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return last_error();
  std::error_code error = put_content(fd.get(), old_bytes, writer);
  if (!error) error = fd.close();
  if (!error && ::rename(temporary.c_str(), backup_path(path).c_str()) != 0) error = last_error();
  if (!error) error = sync_folder(path);
  if (error) ::unlink(temporary.c_str());
  return error;
}

std::error_code remove_backup(const fs::path& path) {
  if (::unlink(backup_path(path).c_str()) != 0) return last_error();
  return sync_folder(path);
}

}  // namespace

std::error_code FileWriter::write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

std::error_code FileWriter::set_size(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? std::error_code{} : last_error();
}

std::error_code FileWriter::sync(int fd) { return ::fsync(fd) == 0 ? std::error_code{} : last_error(); }

std::expected<void, ReplaceFailure> replace_file_content(const fs::path& link_or_file,
                                                         std::span<const std::uint8_t> old_bytes,
                                                         std::span<const std::uint8_t> new_bytes, FileWriter& writer,
                                                         const ContentCheck& check) {
  // The backup lies next to the file itself, so that renaming it back replaces the file and
  // not a symbolic link to it.
  std::error_code unresolved;
  fs::path path = fs::canonical(link_or_file, unresolved);
  if (unresolved) path = link_or_file;

  const fs::path backup = backup_path(path);
  // Only a crash leaves a backup behind, and it may hold the last good copy of the photo.
  struct stat existing;
  if (::lstat(backup.c_str(), &existing) == 0)
    return std::unexpected(ReplaceFailure{
        std::make_error_code(std::errc::file_exists), {}, "an earlier backup of this file exists: " + backup.string()});

  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(ReplaceFailure{last_error(), {}, {}});
  if (auto error = write_backup(path, old_bytes, writer)) return std::unexpected(ReplaceFailure{error, {}, {}});

  ReplaceFailure failure{put_content(fd.get(), new_bytes, writer), {}, {}};
  if (!failure.error && check) failure.refused = check().value_or("");
  if (!failure.error && failure.refused.empty()) {
    remove_backup(path);  // the new content is on disk; a backup left over is only clutter
    return {};
  }
  if (!put_content(fd.get(), old_bytes, writer)) {
    remove_backup(path);
    return std::unexpected(failure);
  }
  if (::rename(backup.c_str(), path.c_str()) == 0) {
    sync_folder(path);
    return std::unexpected(failure);
  }
  failure.old_content_in = backup;
  return std::unexpected(failure);
}

}  // namespace kavlo
