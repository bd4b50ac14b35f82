/*
 * Reads, parses and writes small settings texts. read_text_file accepts only a regular file that
 * is valid UTF-8, and split_lines and trim return views into the caller's text that live only as
 * long as it does. write_text_file goes through a temporary file beside the target, so the target
 * holds either the old content or the new.
 */
#include "base/config_text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/file_write.h"
#include "base/utf8.h"

namespace kavlo::config_text {
namespace fs = std::filesystem;

namespace {

// The UTF-8 forms of the Unicode white-space characters. Each starts with an ASCII or a lead
// byte, so a match at either end of a text is a whole character.
constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Takes the first table entry that matches; trim calls it again until none does, so a run of mixed
// white space goes one character at a time.
std::size_t leading_space_length(std::string_view text) {
  for (const auto space : kWhiteSpace)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t trailing_space_length(std::string_view text) {
  for (const auto space : kWhiteSpace)
    if (text.ends_with(space)) return space.size();
  return 0;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (const auto length = leading_space_length(text)) text.remove_prefix(length);
  while (const auto length = trailing_space_length(text)) text.remove_suffix(length);
  return text;
}

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Rejects a second sign and any other character before from_chars runs; from_chars then fails on
  // digits beyond the 64-bit range.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  using Limits = std::numeric_limits<T>;
  if (negative) {
    // Computes the magnitude of the minimum in unsigned arithmetic: for int32_t it is 2147483648,
    // so "-2147483648" parses and "-2147483649" does not.
    if (magnitude > uint64_t{0} - static_cast<uint64_t>(Limits::min())) return std::nullopt;
    return static_cast<T>(-static_cast<int64_t>(magnitude));
  }
  if (magnitude > static_cast<uint64_t>(Limits::max())) return std::nullopt;
  return static_cast<T>(magnitude);
}

template std::optional<int32_t> parse_decimal<int32_t>(std::string_view);
template std::optional<uint32_t> parse_decimal<uint32_t>(std::string_view);
template std::optional<uint64_t> parse_decimal<uint64_t>(std::string_view);

std::optional<std::string> read_text_file(const fs::path& path) {
  // Non-blocking, so that a FIFO of that name cannot stall the caller before fstat rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // got is 0 only when the loop reached end of file; a read error leaves it negative and the
    // result empty.
    if (got == 0 && is_valid_utf8(bytes)) content = std::move(bytes);
  }
  ::close(fd);
  return content;
}

std::expected<void, std::string> write_text_file(const fs::path& path, std::string_view content) {
  // Through a link, the file it points to is replaced, as writing in place would do.
  std::error_code error;
  fs::path target = path;
  // When the link cannot be resolved the path itself is kept, and the rename then replaces the
  // link with a regular file.
  if (fs::is_symlink(path, error)) {
    auto resolved = fs::canonical(path, error);
    if (!error) target = std::move(resolved);
  }
  // Reads errno when called, so each use comes right after the failing call, and result is taken
  // before unlink can change errno.
  const auto failure = [&target] {
    return std::unexpected(fmt::format("Cannot write {}: {}", target.string(), std::strerror(errno)));
  };
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && ::access(target.c_str(), W_OK) != 0) return failure();

  fs::path temporary = target;
  // The temporary sits beside the target so the rename stays in one folder; the process id keeps
  // concurrent writers apart, O_TRUNC empties a leftover, and O_NOFOLLOW refuses a link there.
  temporary += fmt::format(".{}.tmp", ::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return failure();
  // The old permission bits are copied so the replacement keeps them, and fsync comes before
  // rename so the content is on disk before the name points to it.
  bool ok = write_all(fd, content) && (!exists || ::fchmod(fd, old.st_mode & 07777) == 0) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return {};
  auto result = failure();
  ::unlink(temporary.c_str());
  return result;
}

}  // namespace kavlo::config_text
