// Path identity: Windows path rules applied to the text of a path, so that a file reached by
// different roads (case, separators, "\\?\" prefix, relative names) is recognised as one.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "image_loader.h"
#include "utf8.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kVerbatim = R"(\\?\)";

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// ---- Windows path parsing ----

enum class PrefixKind { none, verbatim, verbatim_unc, verbatim_disk, device, unc, disk };

// A path's text split the Windows way. The body (after prefix, root and a leading ".") is
// walked component by component with next_component, without allocating.
struct ParsedPath {
  std::string_view text;
  PrefixKind kind = PrefixKind::none;
  std::string_view first, second;  // verbatim or device name; UNC server and share
  char drive = 0;                  // upper case
  bool root = false;
  bool leading_dot = false;
  std::size_t body_start = 0;

  bool verbatim() const {
    return kind == PrefixKind::verbatim || kind == PrefixKind::verbatim_unc ||
           kind == PrefixKind::verbatim_disk;
  }
  bool separates(char c) const { return verbatim() ? c == '\\' : is_separator(c); }
};

// Splits off the text up to the first separator; `rest` is what follows that separator.
std::string_view split_component(std::string_view text, bool verbatim, std::string_view& rest) {
  std::size_t end = 0;
  while (end < text.size() && !(verbatim ? text[end] == '\\' : is_separator(text[end]))) ++end;
  rest = end < text.size() ? text.substr(end + 1) : std::string_view{};
  return text.substr(0, end);
}

// Parses the prefix and returns its length in bytes.
std::size_t parse_prefix(ParsedPath& p) {
  const std::string_view t = p.text;
  std::string_view rest;
  if (t.starts_with(kVerbatim)) {
    const std::string_view after = t.substr(kVerbatim.size());
    if (after.starts_with(R"(UNC\)")) {
      p.kind = PrefixKind::verbatim_unc;
      p.first = split_component(after.substr(4), true, rest);
      p.second = split_component(rest, true, rest);
      return kVerbatim.size() + 4 + p.first.size() + (p.second.empty() ? 0 : 1 + p.second.size());
    }
    if (after.size() >= 2 && is_ascii_letter(after[0]) && after[1] == ':' &&
        (after.size() == 2 || after[2] == '\\')) {
      p.kind = PrefixKind::verbatim_disk;
      p.drive = ascii_upper(after[0]);
      return kVerbatim.size() + 2;
    }
    p.kind = PrefixKind::verbatim;
    p.first = split_component(after, true, rest);
    return kVerbatim.size() + p.first.size();
  }
  if (t.size() >= 2 && is_separator(t[0]) && is_separator(t[1])) {
    if (t.size() >= 4 && t[2] == '.' && is_separator(t[3])) {
      p.kind = PrefixKind::device;
      p.first = split_component(t.substr(4), false, rest);
      return 4 + p.first.size();
    }
    const std::string_view server = split_component(t.substr(2), false, rest);
    const std::string_view share = split_component(rest, false, rest);
    if (server.empty() || share.empty()) return 0;
    p.kind = PrefixKind::unc;
    p.first = server;
    p.second = share;
    return 2 + server.size() + 1 + share.size();
  }
  if (t.size() >= 2 && is_ascii_letter(t[0]) && t[1] == ':') {
    p.kind = PrefixKind::disk;
    p.drive = ascii_upper(t[0]);
    return 2;
  }
  return 0;
}

ParsedPath parse(std::string_view text) {
  ParsedPath p;
  p.text = text;
  std::size_t pos = parse_prefix(p);
  const bool physical_root = pos < text.size() && p.separates(text[pos]);
  // A share or device always has a root; a drive, a verbatim prefix or no prefix only when a
  // separator follows.
  p.root = physical_root || p.kind == PrefixKind::unc || p.kind == PrefixKind::device;
  if (physical_root) ++pos;
  const bool relative = !p.root && !p.verbatim();
  if (relative && pos < text.size() && text[pos] == '.' &&
      (pos + 1 == text.size() || p.separates(text[pos + 1]))) {
    p.leading_dot = true;
    ++pos;
  }
  p.body_start = pos;
  return p;
}

// The next body component at or after `pos` (empty and "." ones skipped), or nullopt at the end.
// On return `pos` is just past the component.
std::optional<std::string_view> next_component(const ParsedPath& p, std::size_t& pos) {
  const std::string_view t = p.text;
  while (pos < t.size()) {
    std::size_t end = pos;
    while (end < t.size() && !p.separates(t[end])) ++end;
    const std::string_view component = t.substr(pos, end - pos);
    pos = end;
    if (!component.empty() && component != ".") return component;
    if (pos < t.size()) ++pos;
  }
  return std::nullopt;
}

struct NameAndParent {
  std::string_view name;
  std::string_view parent;
};

// The last component when it is a normal name, and the path text without it (trailing
// separators and "." components trimmed, prefix, root and leading "." kept).
std::optional<NameAndParent> name_and_parent(const ParsedPath& p) {
  std::size_t pos = p.body_start, parent_end = p.body_start, last_end = p.body_start;
  std::optional<std::string_view> last;
  while (auto component = next_component(p, pos)) {
    if (last) parent_end = last_end;
    last = component;
    last_end = pos;
  }
  if (!last || *last == "..") return std::nullopt;
  return NameAndParent{*last, p.text.substr(0, parent_end)};
}

bool same_components(const ParsedPath& a, const ParsedPath& b) {
  if (a.kind != b.kind || a.drive != b.drive || a.first != b.first || a.second != b.second ||
      a.root != b.root || a.leading_dot != b.leading_dot)
    return false;
  std::size_t pa = a.body_start, pb = b.body_start;
  for (;;) {
    const auto ca = next_component(a, pa);
    const auto cb = next_component(b, pb);
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

bool equal_as_paths_or_text(const fs::path& a, const fs::path& b) {
  return paths_equal(a, b) || equal_ignoring_ascii_case(a.native(), b.native());
}

// The file system's absolute final path. Key forms hold "\" where this machine's file system
// only knows "/", so a path that does not resolve as written is tried once more with "/".
std::optional<fs::path> canonicalise(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (!error) return resolved;
  std::string text = path.native();
  if (text.find('\\') == std::string::npos) return std::nullopt;
  std::replace(text.begin(), text.end(), '\\', '/');
  resolved = fs::canonical(text, error);
  if (error) return std::nullopt;
  return resolved;
}

bool canonical_paths_match(const fs::path& a, const fs::path& b) {
  const auto ca = canonicalise(a);
  if (!ca) return false;
  const auto cb = canonicalise(b);
  return cb && equal_as_paths_or_text(*ca, *cb);
}

bool parent_matches_any(std::string_view normalized_parent) {
  return normalized_parent.empty() || normalized_parent == ".";
}

bool names_and_parents_match(const fs::path& a, const fs::path& b) {
  const auto na = name_and_parent(parse(a.native()));
  const auto nb = name_and_parent(parse(b.native()));
  if (!na || !nb || !is_valid_utf8(na->name) || !is_valid_utf8(nb->name) ||
      !equal_ignoring_ascii_case(na->name, nb->name))
    return false;
  const std::string pa = normalize_path_string(fs::path(na->parent)).native();
  const std::string pb = normalize_path_string(fs::path(nb->parent)).native();
  return parent_matches_any(pa) || parent_matches_any(pb) || equal_ignoring_ascii_case(pa, pb);
}

void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

bool paths_equal(const fs::path& a, const fs::path& b) noexcept {
  return same_components(parse(a.native()), parse(b.native()));
}

std::size_t PathHash::operator()(const fs::path& path) const noexcept {
  const ParsedPath p = parse(path.native());
  const std::hash<std::string_view> hash_text;
  std::size_t seed = static_cast<std::size_t>(p.kind);
  hash_combine(seed, static_cast<unsigned char>(p.drive));
  hash_combine(seed, hash_text(p.first));
  hash_combine(seed, hash_text(p.second));
  hash_combine(seed, (p.root ? 1 : 0) | (p.leading_dot ? 2 : 0));
  std::size_t pos = p.body_start;
  while (const auto component = next_component(p, pos)) hash_combine(seed, hash_text(*component));
  return seed;
}

fs::path normalize_path_string(const fs::path& path) {
  std::string text = to_valid_utf8(path.native());
  if (text.starts_with(kVerbatim)) text.erase(0, kVerbatim.size());
  std::replace(text.begin(), text.end(), '/', '\\');
  return fs::path(std::move(text));
}

bool same_file(const fs::path& a, const fs::path& b) {
  return paths_equal(a, b) ||
         equal_as_paths_or_text(normalize_path_string(a), normalize_path_string(b)) ||
         canonical_paths_match(a, b) || names_and_parents_match(a, b);
}

}  // namespace kavlo
