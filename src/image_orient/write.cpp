// Rewriting a photo without ever leaving it half written.
//
// Renaming a finished temporary file over the photo would be atomic, but it gives the photo a
// new inode: a new creation time (which cannot be set back on this system, and creation-date
// sorting relies on it), and it would replace a symbolic link by a plain file. So the new bytes
// go into the photo's own inode, and only after a complete copy of the old bytes is safely on
// disk next to it (or, when the photo's folder takes no new files, in the user's state folder):
//   1. write the old bytes to "BACKUP.tmp", fsync, rename to "BACKUP", fsync the folder;
//   2. write the new bytes into the photo, truncate, fsync;
//   3. remove the backup, fsync the folder.
// When step 2 fails, the old bytes are written back into the photo; when that fails too, the
// backup is renamed over the photo (the photo survives, its creation time does not). A crash in
// step 2 leaves the complete old photo in BACKUP: that name only ever holds a complete copy,
// because the copy gets it by a rename after its fsync. A backup found before a save is kept and
// the save refused, unless the photo holds that content or that content turned: then only step 3
// of an earlier save did not happen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "base/xdg_home.h"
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

fs::path folder_of(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  return hash;
}

// Beside the file first; then in the state folder, under a name that carries a hash of the
// file's path, so that photos of one name in different folders never share a backup.
std::vector<fs::path> backup_places(const fs::path& path) {
  std::vector<fs::path> places{folder_of(path) / ("." + path.filename().native() + ".kavlo-backup")};
  constexpr std::size_t kNameKept = 200;  // the whole name stays within the system's 255 bytes
  if (const auto state = xdg_home("XDG_STATE_HOME", ".local/state")) {
    places.push_back(
        *state / "kavlo" / "backups" /
        fmt::format("{:016x}.{}.kavlo-backup", fnv1a(path.native()), path.filename().native().substr(0, kNameKept)));
  }
  return places;
}

bool is_refusal(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

// The folder and those above it that are missing, each private and its entry on disk.
std::error_code make_folders(const fs::path& folder, FileWriter& writer) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) return {};
  if (folder.has_relative_path() && folder.parent_path() != folder) {
    if (auto error = make_folders(folder.parent_path(), writer)) return error;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  return writer.sync_folder(folder_of(folder));
}

// The whole content of an open file: written from 0, cut to its size, on disk.
std::error_code put_content(int fd, std::span<const std::uint8_t> bytes, FileWriter& writer) {
  if (auto error = writer.write_at(fd, bytes, 0)) return error;
  if (auto error = writer.set_size(fd, bytes.size())) return error;
  return writer.sync(fd);
}

// Step 1: a complete, durable copy of the old bytes under the backup name.
std::error_code write_backup(const fs::path& backup, std::span<const std::uint8_t> old_bytes, FileWriter& writer) {
  if (auto error = make_folders(folder_of(backup), writer)) return error;
  const fs::path temporary = backup.native() + ".tmp";
  ::unlink(temporary.c_str());  // a leftover of an interrupted backup is incomplete anyway
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return last_error();
  std::error_code error = put_content(fd.get(), old_bytes, writer);
  if (!error) error = fd.close();
  if (!error && ::rename(temporary.c_str(), backup.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  if (auto unsynced = writer.sync_folder(folder_of(backup))) {
    // The photo is untouched: the copy is only clutter, and left behind it would stop every
    // later save of the photo.
    ::unlink(backup.c_str());
    return unsynced;
  }
  return {};
}

// Step 1 in the first place that takes it; a folder that refuses new files sends it on to the next.
std::expected<fs::path, ReplaceFailure> make_backup(const std::vector<fs::path>& places,
                                                    std::span<const std::uint8_t> old_bytes, FileWriter& writer) {
  std::string causes;
  std::error_code error;
  for (const fs::path& place : places) {
    error = write_backup(place, old_bytes, writer);
    if (!error) return place;
    if (!is_refusal(error)) return std::unexpected(ReplaceFailure{.error = error});
    causes += fmt::format("{}{}: {}", causes.empty() ? "" : "; ", folder_of(place).string(), error.message());
  }
  return std::unexpected(ReplaceFailure{.error = error, .refused = causes, .no_backup = true});
}

std::error_code remove_backup(const fs::path& backup, FileWriter& writer) {
  if (auto error = writer.remove(backup)) return error;
  return writer.sync_folder(folder_of(backup));
}

// A backup found before the save: cleared when the file has moved on from it, else the reason
// to refuse.
std::optional<ReplaceFailure> earlier_backup(const fs::path& backup, const LeftoverCheck& leftover,
                                             FileWriter& writer) {
  struct stat existing;
  if (::lstat(backup.c_str(), &existing) != 0) return std::nullopt;
  const auto kept = read_regular_file(backup);
  if (kept && leftover && leftover(*kept)) {
    if (auto error = remove_backup(backup, writer)) {
      return ReplaceFailure{.error = error,
                            .refused = fmt::format("an earlier backup of this file cannot be removed: {}: {}",
                                                   backup.string(), error.message())};
    }
    return std::nullopt;
  }
  // It may hold the last good copy of the photo.
  return ReplaceFailure{.error = std::make_error_code(std::errc::file_exists),
                        .refused = "an earlier backup of this file exists: " + backup.string()};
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

std::error_code FileWriter::remove(const fs::path& path) {
  return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_error();
}

std::error_code FileWriter::sync_folder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  return ::fsync(fd.get()) == 0 ? std::error_code{} : last_error();
}

std::expected<void, ReplaceFailure> replace_file_content(const fs::path& link_or_file,
                                                         std::span<const std::uint8_t> old_bytes,
                                                         std::span<const std::uint8_t> new_bytes, FileWriter& writer,
                                                         const ContentCheck& check, const LeftoverCheck& leftover) {
  // The backup lies next to the file itself, so that renaming it back replaces the file and
  // not a symbolic link to it.
  std::error_code unresolved;
  fs::path path = fs::canonical(link_or_file, unresolved);
  if (unresolved) path = link_or_file;

  const std::vector<fs::path> places = backup_places(path);
  for (const fs::path& place : places) {
    if (auto refused = earlier_backup(place, leftover, writer)) return std::unexpected(std::move(*refused));
  }

  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(ReplaceFailure{.error = last_error()});
  const auto backup = make_backup(places, old_bytes, writer);
  if (!backup) return std::unexpected(backup.error());

  ReplaceFailure failure{.error = put_content(fd.get(), new_bytes, writer)};
  if (!failure.error && check) failure.refused = check().value_or("");
  if (!failure.error && failure.refused.empty()) {
    // Saved. A backup that stays (or whose removal is not on disk yet) is cleared by the next
    // save, which finds the photo turned from it.
    (void)remove_backup(*backup, writer);
    return {};
  }
  if (!put_content(fd.get(), old_bytes, writer)) {
    (void)remove_backup(*backup, writer);  // the photo holds it again: a next save clears a leftover
    return std::unexpected(failure);
  }
  if (::rename(backup->c_str(), path.c_str()) == 0) {
    failure.restore_unsynced = writer.sync_folder(folder_of(path));
    return std::unexpected(failure);
  }
  failure.old_content_in = *backup;
  return std::unexpected(failure);
}

}  // namespace kavlo
