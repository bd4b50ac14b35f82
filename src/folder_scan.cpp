// Folder listing: which files a folder shows, in which order, and the scanner thread bodies.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "folder_scan.h"
#include "path_identity.h"
#include "platform/codec.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

// Appends the full lower-case mapping of one character as UTF-8. Without context the full
// mapping equals the simple one for every character but U+0130, which becomes "i" + U+0307.
void append_lower(std::string& out, gunichar c) {
  if (c < 0x80) {
    out.push_back(ascii_lower(static_cast<char>(c)));
    return;
  }
  if (c == 0x130) {
    out.append("i\xCC\x87");
    return;
  }
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(g_unichar_tolower(c), buffer)));
}

// One character of a text: its code point and byte length. A byte that starts no valid
// sequence stands for itself, so that any text can be walked.
struct Character {
  gunichar code;
  std::size_t length;
  bool valid;
};

Character character_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  const gunichar code = g_utf8_get_char_validated(text.data() + pos, static_cast<gssize>(text.size() - pos));
  if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) return {lead, 1, false};
  return {code, static_cast<std::size_t>(g_utf8_skip[lead]), true};
}

std::string lower_form(std::string_view text, const Character& c) {
  std::string form;
  if (c.valid)
    append_lower(form, c.code);
  else
    form.push_back(text.front());
  return form;
}

// Compares the lower-case forms of two characters as UTF-8 byte strings. For single code points
// that order is the code points' order, so strings are built only for the rare other cases.
std::weak_ordering compare_characters(std::string_view a, const Character& ca, std::string_view b,
                                      const Character& cb) {
  if (ca.valid && cb.valid && ca.code != 0x130 && cb.code != 0x130) {
    const auto lower = [](gunichar c) {
      return c < 0x80 ? static_cast<gunichar>(ascii_lower(static_cast<char>(c))) : g_unichar_tolower(c);
    };
    return lower(ca.code) <=> lower(cb.code);
  }
  return lower_form(a, ca) <=> lower_form(b, cb);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the run of ASCII digits at pos as a number saturating at the largest 64-bit value.
uint64_t read_number(std::string_view text, std::size_t& pos) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (; pos < text.size() && is_ascii_digit(text[pos]); ++pos) {
    const auto digit = static_cast<uint64_t>(text[pos] - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

// The folder a path is in; a bare name is in the working folder.
fs::path folder_part(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Two names that are equal are one file only in one folder. Asked only of entries whose name
// matched, so a long list costs no look-ups; folders written alike cost none either.
bool same_folder(const fs::path& a, const fs::path& b) { return same_file(folder_part(a), folder_part(b)); }

// Extension as the text after the last dot; a name without one or whose only dot leads has none.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool has_listed_extension(std::string_view name) {
  const auto extension = extension_of(name);
  if (!extension) return false;
  std::string lower;
  for (std::size_t pos = 0; pos < extension->size();) {
    const Character c = character_at(*extension, pos);
    lower += lower_form(extension->substr(pos), c);
    pos += c.length;
  }
  return codec::format_of_extension(lower) != nullptr;
}

// Listed are regular files and symbolic links to them (to every other program such a link is the
// file); not directories, dangling links or special files (pipes, sockets, devices), whose
// reading would never end or mean nothing. An entry whose type cannot be read (a link loop, a
// target gone since the listing) is left out; the listing goes on with the next one.
bool is_listed_entry(const fs::directory_entry& entry) {
  std::error_code ec;  // a file's type comes with the listing; a link's target is looked up
  if (!entry.is_regular_file(ec) || ec) return false;
  if (!is_valid_utf8(entry.path().native())) return false;
  return has_listed_extension(entry.path().filename().native());
}

// Birth time in nanoseconds since 1970, following symbolic links; 0 when the system has none.
int64_t creation_time_ns(const fs::path& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0) return 0;
  if (!(info.stx_mask & STATX_BTIME)) return 0;
  return info.stx_btime.tv_sec * 1'000'000'000LL + info.stx_btime.tv_nsec;
}

struct SortEntry {
  fs::path path;
  std::string name;
  int64_t created_ns = 0;
};

std::weak_ordering compare_entries(const SortEntry& a, const SortEntry& b, SortBy sort_by) {
  if (sort_by == SortBy::CreationDate && a.created_ns != b.created_ns) return a.created_ns <=> b.created_ns;
  return natural_cmp(a.name, b.name);
}

std::size_t clamp_index(uint64_t index, std::size_t count) {
  return static_cast<std::size_t>(std::min<uint64_t>(index, count - 1));
}

std::size_t choose_selected(const fs::path& folder, const std::vector<fs::path>& files,
                            const std::optional<uint64_t>& last_index,
                            const std::optional<std::string>& last_opened_file) {
  if (files.empty()) return 0;
  if (last_opened_file) {
    if (auto found = index_of_file(files, folder / *last_opened_file)) return *found;
  }
  return last_index ? clamp_index(*last_index, files.size()) : 0;
}

std::optional<ThumbCache> open_pruned_db(const fs::path& folder, const std::vector<fs::path>& files) {
  auto db = ThumbCache::open(folder);
  if (db) db->retain_only(files);
  return db;
}

void post_scan(const Sender<ScanResult>& tx, ScanResult result, const ContextHandle& ctx) {
  (void)tx.send(std::move(result));  // a gone receiver drops it
  ctx->request_repaint();
}

}  // namespace

std::weak_ordering natural_cmp(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (true) {
    if (i == a.size() || j == b.size()) {
      if (i == a.size() && j == b.size()) return std::weak_ordering::equivalent;
      return i == a.size() ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (is_ascii_digit(a[i]) && is_ascii_digit(b[j])) {
      const uint64_t x = read_number(a, i), y = read_number(b, j);
      if (x != y) return x <=> y;
      continue;
    }
    const Character ca = character_at(a, i), cb = character_at(b, j);
    if (const auto order = compare_characters(a.substr(i), ca, b.substr(j), cb); order != 0) return order;
    i += ca.length;
    j += cb.length;
  }
}

void sort_files(std::vector<fs::path>& files, SortBy sort_by, bool descending) {
  std::vector<SortEntry> entries;
  entries.reserve(files.size());
  for (auto& path : files) {
    std::string name = file_name_text(path).value_or("");
    const int64_t created_ns = sort_by == SortBy::CreationDate ? creation_time_ns(path) : 0;
    entries.push_back({std::move(path), std::move(name), created_ns});
  }
  std::ranges::stable_sort(entries, [&](const SortEntry& x, const SortEntry& y) {
    return descending ? compare_entries(y, x, sort_by) < 0 : compare_entries(x, y, sort_by) < 0;
  });
  for (std::size_t k = 0; k < entries.size(); ++k) files[k] = std::move(entries[k].path);
}

std::vector<fs::path> scan_folder(const fs::path& folder, SortBy sort_by, bool descending) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_listed_entry(*it)) files.push_back(it->path());
  }
  sort_files(files, sort_by, descending);
  return files;
}

std::optional<std::size_t> index_of_file(const std::vector<fs::path>& files, const fs::path& path) {
  const auto target = file_name_text(path);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const auto name = target ? file_name_text(files[k]) : std::nullopt;
    if (name ? *name == *target && same_folder(files[k], path) : same_file(files[k], path)) return k;
  }
  return std::nullopt;
}

void scan_folder_worker(Sender<ScanResult> tx, fs::path folder, std::optional<uint64_t> last_index,
                        std::optional<std::string> last_opened_file, ContextHandle ctx, uint64_t generation,
                        SortBy sort_by, bool descending) {
  ScanResult result;
  result.files = scan_folder(folder, sort_by, descending);
  result.selected = choose_selected(folder, result.files, last_index, last_opened_file);
  result.db = open_pruned_db(folder, result.files);
  result.folder = std::move(folder);
  result.generation = generation;
  post_scan(tx, std::move(result), ctx);
}

void scan_folder_for_file_worker(Sender<ScanResult> tx, fs::path folder, fs::path file, ContextHandle ctx,
                                 uint64_t generation, SortBy sort_by, bool descending) {
  ScanResult result;
  result.files = scan_folder(folder, sort_by, descending);
  result.selected = index_of_file(result.files, file).value_or(0);
  const bool listed = std::ranges::any_of(result.files, [&](const fs::path& entry) { return same_file(entry, file); });
  if (!listed && metadata_readable(file)) {
    result.files.push_back(std::move(file));
    result.selected = result.files.size() - 1;
  }
  result.db = open_pruned_db(folder, result.files);
  result.folder = std::move(folder);
  result.generation = generation;
  post_scan(tx, std::move(result), ctx);
}

}  // namespace kavlo
