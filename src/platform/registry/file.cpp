/*
 * Converts between the in-memory Store and its .reg text, and replaces a file in one step.
 * parse_store splits the text into logical lines, opens a key through ensure_key for each
 * HKEY_CURRENT_USER section and adds each value line that parses with put_value. format_store
 * walks the map in folded-path order and writes each key as a section with one line per value.
 * Names are matched through fold_name everywhere, while each key and value keeps the case it was
 * first stored with. Replacement writes into a temporary file beside the target and renames it
 * over the target only after syncing.
 */
#include "platform/registry/file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ascii.h"
#include "base/file_write.h"
#include "base/utf8.h"

namespace kavlo::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Carriage returns count as blanks, so files with CRLF line ends parse like LF ones.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Any byte below 0x20 counts, tab included; bytes of multibyte UTF-8 sequences are all 0x80 or
// above and pass.
bool has_control_char(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; });
}

// ---- reading ----

// A quoted text at the start of `s`; advances `s` past it.
std::optional<std::string> take_quoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  // Escapes are undone while reading, so `"a\"b"` yields a"b and leaves `s` just after the closing
  // quote; text with no closing quote yields none and leaves `s` unchanged.
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    // Only \\ and \" are escapes; a lone backslash (hand-edited files) stands for itself.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
    out += s[i];
  }
  return std::nullopt;
}

std::optional<uint32_t> parse_hex_number(std::string_view s) {
  // At most eight hex digits, so the result always fits 32 bits; from_chars must consume the whole
  // text, so "1g" fails.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// "aa,bb,cc" (blanks allowed around the bytes; empty for no data).
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view s) {
  std::vector<uint8_t> out;
  if (trim(s).empty()) return out;
  while (true) {
    const size_t comma = s.find(',');
    const std::string_view token = trim(s.substr(0, comma));
    // A token longer than two digits is refused before parsing; an empty token, as from "01,,02"
    // or a trailing comma, fails in parse_hex_number.
    const auto byte = token.size() <= 2 ? parse_hex_number(token) : std::nullopt;
    if (!byte) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*byte));
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

// The data after "=": "text", dword:n, hex:bytes or hex(type):bytes.
std::optional<Value> parse_data(std::string_view s) {
  s = trim(s);
  if (s.starts_with('"')) {
    const auto text = take_quoted(s);
    // Anything but blanks after the closing quote rejects the line.
    if (!text || !trim(s).empty() || !is_valid_utf8(*text)) return std::nullopt;
    return Value{ValueType::Sz, sz_data(*text)};
  }
  if (s.starts_with("dword:")) {
    // The number is hex: dword:0000002a gives 42, stored as the bytes 2a 00 00 00.
    const auto n = parse_hex_number(trim(s.substr(6)));
    if (!n) return std::nullopt;
    return Value{ValueType::Dword, dword_data(*n)};
  }
  ValueType type = ValueType::Binary;
  if (s.starts_with("hex(")) {
    const size_t close = s.find("):");
    // In hex(7):00,00 the digits between "hex(" and "):" give the type number, here 7.
    const auto n = close == std::string_view::npos ? std::nullopt : parse_hex_number(s.substr(4, close - 4));
    if (!n) return std::nullopt;
    type = static_cast<ValueType>(*n);
    s.remove_prefix(close + 2);
  } else if (s.starts_with("hex:")) {
    s.remove_prefix(4);
  } else {
    return std::nullopt;
  }
  auto bytes = parse_hex_bytes(s);
  if (!bytes) return std::nullopt;
  return Value{type, std::move(*bytes)};
}

// `@=...` or `"name"=...`.
std::optional<StoredValue> parse_value_line(std::string_view line) {
  std::string name;
  if (line.starts_with('@')) {
    line.remove_prefix(1);
  } else {
    auto quoted = take_quoted(line);
    // A value name holding a control character drops its whole line.
    if (!quoted || !is_valid_utf8(*quoted) || has_control_char(*quoted)) return std::nullopt;
    name = std::move(*quoted);
  }
  line = trim(line);
  if (!line.starts_with('=')) return std::nullopt;
  auto value = parse_data(line.substr(1));
  if (!value) return std::nullopt;
  return StoredValue{std::move(name), std::move(*value)};
}

// "[HKEY_CURRENT_USER\a\b]" gives {"a", "b"}; none for other roots, deletions and bad names.
std::optional<std::vector<std::string>> parse_section(std::string_view line) {
  const size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  // `inner` is the text between '[' and the last ']', so "[HKEY_CURRENT_USER\a]" gives
  // "HKEY_CURRENT_USER\a".
  const std::string_view inner = line.substr(1, close - 1);
  const size_t slash = inner.find('\\');
  // The root is compared folded, so "hkey_current_user" matches too; a deletion section such as
  // "[-HKEY_CURRENT_USER\a]" fails here because of its leading '-'.
  if (fold_name(inner.substr(0, slash)) != fold_name(kRoot)) return std::nullopt;
  // The bare root section gives no components, which ensure_key maps to the root key.
  if (slash == std::string_view::npos) return std::vector<std::string>{};
  return split_key_path(inner.substr(slash + 1));
}

// Logical lines: a line ending in "\" goes on in the next one (long hex data is wrapped so).
std::vector<std::string> logical_lines(std::string_view text) {
  std::vector<std::string> lines;
  bool continued = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Each physical line is trimmed first, which also drops the '\r' of a CRLF end, so a '\'
    // before "\r\n" still continues the line.
    std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const bool continues = line.ends_with('\\');
    if (continues) line.remove_suffix(1);
    // A continued piece is appended without its leading blanks: "hex:01,\" followed by "  02"
    // becomes "hex:01,02".
    if (continued)
      lines.back() += line;
    else
      lines.emplace_back(line);
    continued = continues;
  }
  return lines;
}

// ---- writing ----

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Only '\' and '"' are escaped, the same two escapes take_quoted undoes.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string hex_bytes(const std::vector<uint8_t>& data) {
  std::string out;
  // Bytes come out as lowercase two-digit hex joined by commas: {0x01, 0xab} gives "01,ab".
  for (size_t i = 0; i < data.size(); ++i) out += fmt::format("{}{:02x}", i ? "," : "", data[i]);
  return out;
}

// A REG_SZ is written as "text" only when that text reads back to the very same bytes.
std::optional<std::string> plain_text_form(const Value& value) {
  if (value.type != ValueType::Sz) return std::nullopt;
  const auto text = sz_text(value.data);
  // The text must encode back to identical bytes, so data with a missing terminator, extra
  // trailing NULs or an odd byte count falls back to the hex(type) form; control characters fall
  // back too, since a line break would split the value line.
  if (!text || has_control_char(*text) || sz_data(*text) != value.data) return std::nullopt;
  return text;
}

std::string format_data(const Value& value) {
  if (const auto text = plain_text_form(value)) return quote(*text);
  // Four-byte DWORD data is assembled little-endian, so bytes 78 56 34 12 print as dword:12345678;
  // the top byte is widened to uint32_t so a byte of 0x80 or more is not shifted into the sign bit
  // of int.
  if (value.type == ValueType::Dword && value.data.size() == 4)
    return fmt::format("dword:{:08x}", value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                           static_cast<uint32_t>(value.data[3]) << 24);
  if (value.type == ValueType::Binary) return "hex:" + hex_bytes(value.data);
  // Any other type, or DWORD data of another length, is written as hex(type): with the type number
  // in hex.
  return fmt::format("hex({:x}):", static_cast<uint32_t>(value.type)) + hex_bytes(value.data);
}

}  // namespace

// Folding is ASCII-only, so non-ASCII letters that differ in case stay distinct names.
std::string fold_name(std::string_view name) { return ascii_lower(name); }

std::optional<std::vector<std::string>> split_key_path(std::string_view path) {
  std::vector<std::string> components;
  while (true) {
    const size_t slash = path.find('\\');
    const std::string_view part = path.substr(0, slash);
    // A doubled backslash, a leading or trailing backslash, or an empty path each give an empty
    // part and so no result.
    if (part.empty() || has_control_char(part) || !is_valid_utf8(part)) return std::nullopt;
    components.emplace_back(part);
    if (slash == std::string_view::npos) return components;
    path.remove_prefix(slash + 1);
  }
}

std::string join_key_path(const std::vector<std::string>& components) {
  std::string path;
  for (const auto& c : components) path += (path.empty() ? "" : "\\") + c;
  return path;
}

StoredKey& ensure_key(Store& store, const std::vector<std::string>& components) {
  StoredKey* key = &store[""];
  for (const auto& component : components) {
    // Each path is the existing parent's stored case plus the component: with "Software" stored,
    // {"SOFTWARE", "X"} reuses "Software" and creates "Software\X".
    const std::string path = key->path.empty() ? component : key->path + "\\" + component;
    auto [it, inserted] = store.try_emplace(fold_name(path));
    if (inserted) it->second.path = path;
    key = &it->second;
  }
  return *key;
}

bool put_value(StoredKey& key, std::string_view name, Value value) {
  // A new entry takes `name` as given; an existing one keeps its first spelling and only its value
  // is replaced.
  auto [it, inserted] = key.values.try_emplace(fold_name(name), StoredValue{std::string(name), {}});
  if (!inserted && it->second.value == value) return false;
  it->second.value = std::move(value);
  return true;
}

Store parse_store(std::string_view text) {
  Store store;
  // The root exists even when the text is empty or holds nothing that parses.
  store[""];
  StoredKey* current = nullptr;
  for (const auto& line : logical_lines(text)) {
    if (line.starts_with('[')) {
      const auto components = parse_section(line);
      // A section that fails to parse nulls `current`, so its value lines are dropped until the
      // next good section; lines before the first section, the header included, are dropped the
      // same way.
      current = components ? &ensure_key(store, *components) : nullptr;
    } else if (current) {
      // A repeated value name overwrites the earlier value but keeps the earlier spelling of the
      // name.
      if (auto v = parse_value_line(line)) put_value(*current, v->name, std::move(v->value));
    }
  }
  return store;
}

std::string format_store(const Store& store) {
  std::string out = std::string(kHeader) + "\n\n";
  for (const auto& [folded, key] : store) {
    // The root is written only when it holds values; every other key gets a section even when
    // empty, so empty keys survive a round trip.
    if (key.path.empty() && key.values.empty()) continue;
    out += "[" + std::string(kRoot) + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
    for (const auto& [_, v] : key.values)
      out += (v.name.empty() ? std::string("@") : quote(v.name)) + "=" + format_data(v.value) + "\n";
    out += "\n";
  }
  return out;
}

std::expected<Replacement, int> Replacement::begin(const std::filesystem::path& file, unsigned mode) {
  // The temporary file lies in the target's directory, so the rename in commit stays on one file
  // system.
  std::string temp = file.string() + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  // fchmod gives the temporary file the requested mode; on failure the file is removed so nothing
  // is left beside the target.
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    close(fd);
    unlink(temp.c_str());
    return std::unexpected(err);
  }
  return Replacement(file, std::move(temp), fd);
}

Replacement::Replacement(std::filesystem::path file, std::string temp, int fd)
    : file_(std::move(file)), temp_(std::move(temp)), fd_(fd) {}

Replacement::Replacement(Replacement&& other) noexcept
    : file_(std::move(other.file_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {}

Replacement::~Replacement() {
  // fd_ is -1 after commit or a move, so only a replacement never committed removes its temporary
  // file here.
  if (fd_ < 0) return;
  close(fd_);
  unlink(temp_.c_str());
}

std::expected<void, int> Replacement::commit(std::string_view text) {
  bool ok = write_all(fd_, text) && fsync(fd_) == 0;
  int err = errno;
  // fd_ becomes -1 before close can fail, so the destructor never acts twice; a close error counts
  // only when the write and sync succeeded, keeping the first error.
  if (close(std::exchange(fd_, -1)) != 0 && ok) ok = false, err = errno;
  if (ok && rename(temp_.c_str(), file_.c_str()) == 0) return {};
  if (ok) err = errno;
  // Any failure removes the temporary file and leaves the target as it was.
  unlink(temp_.c_str());
  return std::unexpected(err);
}

}  // namespace kavlo::registry
