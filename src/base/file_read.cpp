/*
 * Reads a regular file into memory and refuses directories and other non-regular files, each with
 * its own error, before any read. fstat's size only sizes the first buffer. Reading then goes on
 * in 64 KiB chunks until end of file, an error or the limit. Fd closes the descriptor on every
 * return path.
 */
#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

namespace kavlo {
namespace {

class NotRegularCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code last_error() { return {errno, std::system_category()}; }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Retries a read that a signal interrupted; any other result, errors included, goes back to the
// caller.
ssize_t read_some(int fd, std::uint8_t* to, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd, to, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

// One static category, since error codes compare categories by address; every code in it reads as
// the same message.
std::error_code not_regular_file_error() {
  static const NotRegularCategory category;
  return {1, category};
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                            std::size_t limit) {
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_file_error());
  try {
    // The file may be longer than its metadata said, or shorter: read until it ends.
    std::vector<std::uint8_t> bytes(std::min(limit, std::size_t(std::max<off_t>(st.st_size, 0))));
    std::size_t used = 0;
    while (used < bytes.size()) {
      const ssize_t r = read_some(file.fd, bytes.data() + used, bytes.size() - used);
      if (r < 0) return std::unexpected(last_error());
      if (r == 0) break;
      used += std::size_t(r);
    }
    std::uint8_t chunk[1 << 16];
    // Runs only when the first read filled the buffer below the limit. With limit 100 and a
    // 1000-byte file, the buffer is 100 bytes and this loop never starts; a file whose metadata
    // says 0 is read wholly here.
    while (used == bytes.size() && used < limit) {
      const ssize_t r = read_some(file.fd, chunk, std::min(sizeof chunk, limit - used));
      if (r < 0) return std::unexpected(last_error());
      if (r == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + r);
      used += std::size_t(r);
    }
    bytes.resize(used);
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace kavlo
