// The freedesktop side of the shell notification: the desktop entry and the open-with lists.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/registry.h"
#include "platform/registry/file.h"

namespace kavlo::registry {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAdded = "[Added Associations]";
constexpr std::string_view kDefaults = "[Default Applications]";
constexpr std::string_view kRemoved = "[Removed Associations]";
constexpr std::string_view kCacheSection = "[MIME Cache]";
// Where the desktop entry keeps the defaults that registering wrote down, as type=entry pairs.
constexpr std::string_view kKeptDefaultsKey = "X-Kavlo-Kept-Defaults=";
constexpr unsigned kPublicMode = 0644;

// $name when it is absolute (the only form the base directory rules accept), else the default
// below the home folder.
std::optional<fs::path> xdg_home(const char* name, const char* fallback) {
  if (const char* value = std::getenv(name); value && fs::path(value).is_absolute()) return fs::path(value);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / fallback;
}

// The value's escapes of the desktop entry format, applied after the command-line quoting.
std::string escape_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The lines of a file, each with its line end; the last may lack one.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line;
  return text;
}

bool is_section_header(std::string_view line) { return trim(line).starts_with('['); }

// Where [Added Associations] is: its header line and its body lines [first, last).
struct Section {
  size_t header, first, last;
};

std::optional<Section> find_section(const std::vector<std::string>& lines, std::string_view name) {
  const auto it = std::ranges::find_if(lines, [name](const std::string& l) { return trim(l) == name; });
  if (it == lines.end()) return std::nullopt;
  const size_t header = static_cast<size_t>(it - lines.begin());
  size_t last = header + 1;
  while (last < lines.size() && !is_section_header(lines[last])) ++last;
  return Section{header, header + 1, last};
}

bool is_blank_line(std::string_view line) { return trim(line).empty(); }

// A "type=entries" line split at its "=", the line end kept apart.
struct Association {
  std::string_view key_part;  // up to and with the "="
  std::string_view value;
  std::string_view line_end;
  std::string type() const { return std::string(trim(key_part.substr(0, key_part.size() - 1))); }
};

std::optional<Association> parse_association(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || trim(line).starts_with('#')) return std::nullopt;
  std::string_view rest = line.substr(eq + 1);
  size_t body = rest.size();
  while (body > 0 && (rest[body - 1] == '\n' || rest[body - 1] == '\r')) --body;
  return Association{line.substr(0, eq + 1), rest.substr(0, body), rest.substr(body)};
}

bool lists(std::string_view value, std::string_view desktop_file) {
  const auto entries = split(value, ';');
  return std::ranges::any_of(entries, [&](std::string_view e) { return trim(e) == desktop_file; });
}

[[nodiscard]] std::expected<std::string, std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT || !fs::exists(file)) return std::string();
    return std::unexpected(fmt::format("Cannot read {}: {}", file.string(), std::strerror(errno)));
  }
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

[[nodiscard]] std::expected<void, std::string> write_text(const fs::path& file, std::string_view text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  struct stat st {};
  const unsigned mode = stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : kPublicMode;
  auto replacement = Replacement::begin(file, mode);
  if (replacement) {
    if (auto done = replacement->commit(text))
      return {};
    else
      errno = done.error();
  } else {
    errno = replacement.error();
  }
  return std::unexpected(fmt::format("Cannot write {}: {}", file.string(), std::strerror(errno)));
}

// Writes `text` when it differs from what the file holds; an empty text removes the file.
[[nodiscard]] std::expected<void, std::string> update_file(const fs::path& file, const std::string& text) {
  const auto old = read_text(file);
  if (!old) return std::unexpected(old.error());
  if (*old == text) return {};
  if (!text.empty()) return write_text(file, text);
  if (unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("Cannot remove {}: {}", file.string(), std::strerror(errno)));
  return {};
}

std::string add_to_section(std::string_view mimeapps, std::string_view name, std::string_view desktop_file,
                           const std::vector<std::string>& mime_types) {
  std::vector<std::string> lines = lines_of(mimeapps);
  auto section = find_section(lines, name);
  if (!section) {
    if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';
    lines.push_back(std::string(name) + "\n");
    section = Section{lines.size() - 1, lines.size(), lines.size()};
  }
  std::vector<std::string> added;
  for (const auto& type : mime_types) {
    bool found = false;
    for (size_t i = section->first; i < section->last && !found; ++i) {
      const auto a = parse_association(lines[i]);
      if (!a || a->type() != type) continue;
      found = true;
      if (lists(a->value, desktop_file)) continue;
      // Kept in the line's own style, so that taking the entry out again restores the line.
      const bool open_end = a->value.empty() || a->value.ends_with(';');
      lines[i] = fmt::format("{}{}{}{}{}{}", a->key_part, a->value, open_end ? "" : ";", desktop_file,
                             open_end ? ";" : "", a->line_end.empty() ? "\n" : a->line_end);
    }
    const std::string line = fmt::format("{}={};\n", type, desktop_file);
    if (!found && std::ranges::find(added, line) == added.end()) added.push_back(line);
  }
  // New lines follow the section's last association, before the blank lines that close it.
  size_t at = section->last;
  while (at > section->first && is_blank_line(lines[at - 1])) --at;
  if (!lines[at - 1].ends_with('\n')) lines[at - 1] += '\n';
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  return joined(lines);
}

// Takes `desktop_file` out of the section's lines (of the lines for `only` when given).
std::string remove_from_section(std::string_view mimeapps, std::string_view name, std::string_view desktop_file,
                                const std::vector<std::string>* only = nullptr) {
  std::vector<std::string> lines = lines_of(mimeapps);
  const auto section = find_section(lines, name);
  if (!section) return std::string(mimeapps);
  std::vector<std::string> body;
  bool removed_line = false;
  for (size_t i = section->first; i < section->last; ++i) {
    const auto a = parse_association(lines[i]);
    if (!a || !lists(a->value, desktop_file) || (only && std::ranges::find(*only, a->type()) == only->end())) {
      body.push_back(lines[i]);
      continue;
    }
    std::string value;
    bool any_left = false;
    for (std::string_view e : split(a->value, ';')) {
      if (trim(e) == desktop_file) continue;
      if (!value.empty() || any_left) value += ';';
      value += e;
      any_left = true;
    }
    if (trim(value).empty() || std::ranges::all_of(value, [](char c) { return c == ';'; })) {
      removed_line = true;  // the line was ours alone
      continue;
    }
    body.push_back(fmt::format("{}{}{}", a->key_part, value, a->line_end));
  }
  // A section left without associations by us was ours too.
  const bool drop_header = removed_line && std::ranges::all_of(body, is_blank_line);
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(section->header));
  if (!drop_header) {
    out.push_back(lines[section->header]);
    out.insert(out.end(), body.begin(), body.end());
  }
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(section->last), lines.end());
  return joined(out);
}

// The folders the desktop's association rules read, most preferred first.
struct Places {
  std::vector<fs::path> config;       // $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS
  std::vector<fs::path> data;         // applications/ of $XDG_DATA_HOME, $XDG_DATA_DIRS
  std::vector<std::string> desktops;  // $XDG_CURRENT_DESKTOP, lower-cased
};

std::vector<fs::path> absolute_dirs(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  std::vector<fs::path> dirs;
  for (std::string_view dir : split(value && *value ? value : fallback, ':'))
    if (fs::path(dir).is_absolute()) dirs.emplace_back(dir);
  return dirs;
}

Places places(const fs::path& config_home, const fs::path& data_home) {
  Places p;
  p.config.push_back(config_home);
  for (auto& dir : absolute_dirs("XDG_CONFIG_DIRS", "/etc/xdg")) p.config.push_back(std::move(dir));
  p.data.push_back(data_home / "applications");
  for (auto& dir : absolute_dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    p.data.push_back(dir / "applications");
  if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP")) {
    for (std::string_view d : split(desktops, ':')) {
      std::string name(d);
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (!name.empty()) p.desktops.push_back(name);
    }
  }
  return p;
}

// The association lists of one folder: the desktop's own first.
std::vector<std::string> lists_in(const fs::path& dir, const Places& p) {
  std::vector<std::string> texts;
  for (const auto& desktop : p.desktops) texts.push_back(read_text(dir / (desktop + "-mimeapps.list")).value_or(""));
  texts.push_back(read_text(dir / "mimeapps.list").value_or(""));
  return texts;
}

std::vector<std::string> entries_for(std::string_view text, std::string_view section, std::string_view type) {
  std::vector<std::string> ids;
  const std::vector<std::string> lines = lines_of(text);
  const auto found = find_section(lines, section);
  if (!found) return ids;
  for (size_t i = found->first; i < found->last; ++i) {
    const auto a = parse_association(lines[i]);
    if (!a || a->type() != type) continue;
    for (std::string_view e : split(a->value, ';'))
      if (!trim(e).empty()) ids.emplace_back(trim(e));
  }
  return ids;
}

bool installed(const std::string& id, const Places& p) {
  std::error_code ec;
  return std::ranges::any_of(p.data, [&](const fs::path& dir) { return fs::is_regular_file(dir / id, ec); });
}

// The first default list that names an installed application for `type`.
std::optional<std::string> listed_default(const std::string& type, const Places& p) {
  std::vector<fs::path> dirs = p.config;
  dirs.insert(dirs.end(), p.data.begin(), p.data.end());
  for (const auto& dir : dirs)
    for (const auto& text : lists_in(dir, p))
      for (const auto& id : entries_for(text, kDefaults, type))
        if (installed(id, p)) return id;
  return std::nullopt;
}

// The desktop entries of a folder whose MimeType holds `type`, by name.
std::vector<std::string> entries_of_type(const fs::path& dir, const std::string& type) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(dir, ec)) {
    if (file.path().extension() != ".desktop") continue;
    for (const std::string& line : lines_of(read_text(file.path()).value_or(""))) {
      if (!line.starts_with("MimeType=")) continue;
      if (lists(trim(std::string_view(line).substr(9)), type)) ids.push_back(file.path().filename().string());
      break;
    }
  }
  std::ranges::sort(ids);
  return ids;
}

// Without a default list the desktop takes the most preferred association: the folders in
// order, each with its added associations before its own entries, less those removed before.
std::optional<std::string> first_association(const std::string& type, const Places& p, std::string_view except) {
  std::vector<std::string> removed;
  const auto usable = [&](const std::string& id) {
    return id != except && std::ranges::find(removed, id) == removed.end() && installed(id, p);
  };
  const auto search = [&](const fs::path& dir, bool with_entries) -> std::optional<std::string> {
    for (const auto& text : lists_in(dir, p)) {
      for (const auto& id : entries_for(text, kAdded, type))
        if (usable(id)) return id;
      for (auto& id : entries_for(text, kRemoved, type)) removed.push_back(std::move(id));
    }
    if (with_entries)
      for (const auto& id : entries_of_type(dir, type))
        if (usable(id)) return id;
    return std::nullopt;
  };
  for (const auto& dir : p.config)
    if (auto id = search(dir, false)) return id;
  for (const auto& dir : p.data)
    if (auto id = search(dir, true)) return id;
  return std::nullopt;
}

using Defaults = std::vector<std::pair<std::string, std::string>>;  // type, desktop entry

// The defaults a desktop entry wrote down when it was published.
Defaults kept_defaults(std::string_view entry_text) {
  Defaults kept;
  for (const std::string& line : lines_of(entry_text)) {
    if (!line.starts_with(kKeptDefaultsKey)) continue;
    for (std::string_view pair : split(trim(std::string_view(line).substr(kKeptDefaultsKey.size())), ';')) {
      const size_t eq = pair.find('=');
      if (eq != std::string_view::npos && eq > 0 && eq + 1 < pair.size())
        kept.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
    }
  }
  return kept;
}

// The user's own default for `type` names `id`.
bool user_default_is(std::string_view mimeapps, const std::string& type, const std::string& id) {
  const auto ids = entries_for(mimeapps, kDefaults, type);
  return !ids.empty() && ids.front() == id;
}

}  // namespace

std::string desktop_exec_argument(const fs::path& program) {
  std::string quoted = "\"";
  for (const char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a field code otherwise
    quoted += c;
  }
  quoted += '"';
  return escape_value(quoted);
}

std::string desktop_entry_text(const DesktopEntry& entry) {
  std::string types, kept;
  for (const auto& type : entry.mime_types) types += type + ";";
  for (const auto& [type, id] : entry.kept_defaults) kept += type + "=" + id + ";";
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} %f\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType={}\n"
      "{}",
      escape_value(entry.name), desktop_exec_argument(entry.program), types,
      kept.empty() ? "" : fmt::format("{}{}\n", kKeptDefaultsKey, escape_value(kept)));
}

std::string add_associations(std::string_view mimeapps, std::string_view desktop_file,
                             const std::vector<std::string>& mime_types) {
  return add_to_section(mimeapps, kAdded, desktop_file, mime_types);
}

std::string remove_associations(std::string_view mimeapps, std::string_view desktop_file) {
  return remove_from_section(mimeapps, kAdded, desktop_file);
}

// Being listed for a type must not make us its default: where the desktop would now pick us
// (no default list names an application for it, and a user-level entry comes before the
// system's), the application it picked so far is written down as the user's default, and the
// desktop entry remembers that, so that taking the entry away takes the default away too.
// Files or lines the user had stay as they were; a default the user has changed since stays.
std::expected<void, std::string> publish_desktop_entry(const DesktopEntry& entry) {
  const auto data = xdg_home("XDG_DATA_HOME", ".local/share");
  const auto config = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!data || !config) return std::unexpected("Cannot find the home folder");
  const fs::path applications = *data / "applications";
  const std::string desktop_file = entry.id + ".desktop";
  const fs::path mimeapps = *config / "mimeapps.list";
  const auto old_entry = read_text(applications / desktop_file);
  if (!old_entry) return std::unexpected(old_entry.error());
  const auto old = read_text(mimeapps);
  if (!old) return std::unexpected(old.error());
  const Places where = places(*config, *data);

  std::string text = remove_associations(*old, desktop_file);
  DesktopEntry published = entry;
  published.kept_defaults.clear();
  for (const auto& [type, id] : kept_defaults(*old_entry)) {
    if (!user_default_is(text, type, id)) continue;  // the user chose another since
    if (std::ranges::find(entry.mime_types, type) != entry.mime_types.end()) {
      published.kept_defaults.emplace_back(type, id);
    } else {
      const std::vector<std::string> only{type};
      text = remove_from_section(text, kDefaults, id, &only);
    }
  }
  for (const auto& type : entry.mime_types) {
    if (listed_default(type, where)) continue;  // also one kept before
    if (auto id = first_association(type, where, desktop_file)) {
      text = add_to_section(text, kDefaults, *id, {type});
      published.kept_defaults.emplace_back(type, std::move(*id));
    }
  }
  if (!entry.mime_types.empty()) text = add_associations(text, desktop_file, entry.mime_types);

  const bool shown = !entry.mime_types.empty();
  if (auto done = update_file(applications / desktop_file, shown ? desktop_entry_text(published) : ""); !done)
    return done;
  if (auto done = update_file(mimeapps, text); !done) return done;
  // A cache of this folder that names us makes the desktop take us as the default: an older
  // registration made one.
  const fs::path cache = applications / "mimeinfo.cache";
  const auto cached = read_text(cache);
  if (!cached) return std::unexpected(cached.error());
  return update_file(cache, remove_from_section(*cached, kCacheSection, desktop_file));
}

}  // namespace kavlo::registry
