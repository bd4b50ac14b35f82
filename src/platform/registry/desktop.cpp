// The freedesktop side of the shell notification: the desktop entry and the open-with lists.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/registry.h"
#include "platform/registry/file.h"

extern char** environ;

namespace kavlo::registry {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSection = "[Added Associations]";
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

std::optional<Section> find_section(const std::vector<std::string>& lines) {
  const auto it = std::ranges::find_if(lines, [](const std::string& l) { return trim(l) == kSection; });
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

std::optional<fs::path> find_program(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  for (std::string_view dir : split(path, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Lets the desktop's MIME cache know about the entry; a missing or failing tool changes nothing
// about the files, which file managers also read directly.
void refresh_desktop_database(const fs::path& applications) {
  const auto tool = find_program("update-desktop-database");
  if (!tool) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = tool->string(), quiet = "-q", folder = applications.string();
  char* argv[] = {program.data(), quiet.data(), folder.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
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
  std::string types;
  for (const auto& type : entry.mime_types) types += type + ";";
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} %f\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType={}\n",
      escape_value(entry.name), desktop_exec_argument(entry.program), types);
}

std::string add_associations(std::string_view mimeapps, std::string_view desktop_file,
                             const std::vector<std::string>& mime_types) {
  std::vector<std::string> lines = lines_of(mimeapps);
  auto section = find_section(lines);
  if (!section) {
    if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';
    lines.push_back(std::string(kSection) + "\n");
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

std::string remove_associations(std::string_view mimeapps, std::string_view desktop_file) {
  std::vector<std::string> lines = lines_of(mimeapps);
  const auto section = find_section(lines);
  if (!section) return std::string(mimeapps);
  std::vector<std::string> body;
  bool removed_line = false;
  for (size_t i = section->first; i < section->last; ++i) {
    const auto a = parse_association(lines[i]);
    if (!a || !lists(a->value, desktop_file)) {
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

std::expected<void, std::string> publish_desktop_entry(const DesktopEntry& entry) {
  const auto data = xdg_home("XDG_DATA_HOME", ".local/share");
  const auto config = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!data || !config) return std::unexpected("Cannot find the home folder");
  const fs::path applications = *data / "applications";
  const std::string desktop_file = entry.id + ".desktop";
  const bool shown = !entry.mime_types.empty();
  if (auto done = update_file(applications / desktop_file, shown ? desktop_entry_text(entry) : ""); !done) return done;
  const fs::path mimeapps = *config / "mimeapps.list";
  const auto old = read_text(mimeapps);
  if (!old) return std::unexpected(old.error());
  std::string text = remove_associations(*old, desktop_file);
  if (shown) text = add_associations(text, desktop_file, entry.mime_types);
  if (auto done = update_file(mimeapps, text); !done) return done;
  refresh_desktop_database(applications);
  return {};
}

}  // namespace kavlo::registry
