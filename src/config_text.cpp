/*
 * Text helpers for settings files: UTF-8-aware line splitting and trimming, ASCII lowercasing,
 * strict decimal parsing, and whole-file reading and replacing. decode_first is the UTF-8 decoder
 * behind trim's white-space tests from either end. Reading accepts only regular files whose bytes
 * are valid UTF-8; writing goes to a temporary file beside the target, which is then renamed over
 * it.
 */
#include "config_text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

#include "utf8.h"

namespace kavlo::config_text {
namespace fs = std::filesystem;

namespace {

// `length` is the number of bytes the code point takes, from 1 to 4.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// The code point the text starts with, when it starts with a valid UTF-8 sequence (no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::optional<CodePoint> decode_first(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t length = 0;
  // Narrowed below per lead byte: E0 and F0 raise the lower bound to reject overlong forms, ED
  // lowers the upper bound to reject surrogates (ED A0 80 would be U+D800), and F4 caps the value
  // at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  // Leads C0 and C1 (always overlong), F5 to FF and lone continuation bytes fall to the final
  // branch and are rejected.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  // A sequence cut short by the end of the text is not decoded.
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return std::nullopt;
    // Each continuation byte adds 6 bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  return CodePoint{value, length};
}

// Tab through carriage return, space, NEL, no-break space and the Unicode spaces and separators
// listed here.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Byte length of the white-space character that ends the text, 0 when it ends otherwise.
std::size_t trailing_space_length(std::string_view text) {
  // Tries 1- to 4-byte suffixes; the first that decodes as exactly its own length is the last
  // character. For text ending E3 80 80 (U+3000), suffixes of 1 and 2 bytes fail and 3 succeeds.
  // Invalid trailing bytes give 0, which stops trimming.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto last = decode_first(text.substr(text.size() - length));
    if (last && last->length == length) return is_white_space(last->value) ? length : 0;
  }
  return 0;
}

// write may take only part of the content, so it loops until all is written, retrying after a
// signal interruption.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// Splits on '\n' only, so a '\r' stays at the line's end; "a\n\nb" gives "a", "", "b", a final
// newline adds no empty line, and empty text gives no lines.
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

// Trimming stops at the first invalid UTF-8 byte on either side.
std::string_view trim(std::string_view text) {
  while (const auto first = decode_first(text)) {
    if (!is_white_space(first->value)) break;
    text.remove_prefix(first->length);
  }
  while (const auto length = trailing_space_length(text)) text.remove_suffix(length);
  return text;
}

// Only A to Z change; other bytes, multi-byte characters included, are kept.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Accepts an optional '+' (and '-' only for signed types) followed by digits alone, so spaces,
// "0x" and empty digits are rejected; from_chars fails on values past 64 bits. For int32_t the
// negative bound is 0 - (-2147483648) = 2147483648, so "-2147483648" parses and "-2147483649" does
// not.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  using Limits = std::numeric_limits<T>;
  if (negative) {
    if (magnitude > uint64_t{0} - static_cast<uint64_t>(Limits::min())) return std::nullopt;
    return static_cast<T>(-static_cast<int64_t>(magnitude));
  }
  if (magnitude > static_cast<uint64_t>(Limits::max())) return std::nullopt;
  return static_cast<T>(magnitude);
}

// Only these three types are instantiated here for other files to use.
template std::optional<int32_t> parse_decimal<int32_t>(std::string_view);
template std::optional<uint32_t> parse_decimal<uint32_t>(std::string_view);
template std::optional<uint64_t> parse_decimal<uint64_t>(std::string_view);

// None when the file cannot be opened, is not a regular file, fails mid-read or is not valid
// UTF-8; got is 0 only when reading reached the end.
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
    if (got == 0 && is_valid_utf8(bytes)) content = std::move(bytes);
  }
  ::close(fd);
  return content;
}

// A link stays a link: its resolved target is replaced. If resolving fails, the path itself is
// used, and the rename replaces the link.
bool write_text_file(const fs::path& path, std::string_view content) {
  // Through a link, the file it points to is replaced, as writing in place would do.
  std::error_code error;
  fs::path target = path;
  if (fs::is_symlink(path, error)) {
    auto resolved = fs::canonical(path, error);
    if (!error) target = std::move(resolved);
  }
  struct stat old {};
  // rename needs only the folder's write permission, so without this check a file the user cannot
  // write could still be replaced.
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && ::access(target.c_str(), W_OK) != 0) return false;

  fs::path temporary = target;
  // The temporary file lies beside the target with the process id in its name (settings.conf gives
  // settings.conf.1234.tmp), keeping the rename within one file system.
  temporary += fmt::format(".{}.tmp", ::getpid());
  // O_NOFOLLOW refuses a link at the temporary name; 0666 is narrowed by the umask, and an
  // existing file's mode is copied below.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Writes, copies the old permission bits, then fsyncs, so the content is on disk before the name
  // points to it.
  bool ok = write_all(fd, content) && (!exists || ::fchmod(fd, old.st_mode & 07777) == 0) &&
            ::fsync(fd) == 0;
  // close always runs, and its failure also counts.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace kavlo::config_text
