#include "registration.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/program_file.h"
#include "base/utf8.h"
#include "platform/codec.h"
#include "platform/registry.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using registry::Key;

constexpr const char* kClasses = "Software\\Classes";
constexpr const char* kProgId = "Kavlo.Image";
constexpr const char* kApplication = "Applications\\kavlo.exe";
constexpr const char* kMenuText = "Open folder with Kavlo";
constexpr const char* kFriendlyName = "Kavlo Photo Viewer";

// The registered extensions of the table of formats, each with its leading dot, and the MIME
// types a file manager knows them by.
struct Extension {
  std::string name;
  std::string mime_type;
};
const std::vector<Extension> kExtensions = [] {
  std::vector<Extension> extensions;
  for (const codec::FileFormat& format : codec::file_formats()) {
    if (!format.registered) continue;
    for (const codec::FileExtension& extension : format.extensions)
      extensions.push_back({fmt::format(".{}", extension.name), std::string(extension.mime_type)});
  }
  return extensions;
}();
constexpr const char* kFolderMimeType = "inode/directory";

// One context-menu entry. Entries with error texts stop the operation when their keys cannot be
// created; the drive entry is best effort.
struct MenuEntry {
  const char* key;
  bool background;  // the empty area of a folder window: opened with %V
  const char* key_error;
  const char* command_error;
};
constexpr std::array<MenuEntry, 3> kMenuEntries = {{
    {"Directory\\shell\\Kavlo", false, "Failed to create Directory\\shell\\Kavlo: {}",
     "Failed to create Directory command key: {}"},
    {"Directory\\Background\\shell\\Kavlo", true, "Failed to create Directory\\Background\\shell\\Kavlo: {}",
     "Failed to create Background command key: {}"},
    {"Drive\\shell\\Kavlo", false, nullptr, nullptr},
}};

// The texts built from the executable's path.
struct ShellTexts {
  std::string open_command;
  std::string background_command;
  std::string icon;
};

[[nodiscard]] std::expected<std::string, std::string> executable_path() {
  const auto exe = program_file();
  if (!exe) return std::unexpected(fmt::format("Cannot get exe path: {}", exe.error().message()));
  std::string path = exe->string();
  if (!is_valid_utf8(path)) return std::unexpected("Invalid executable path string");
  return path;
}

[[nodiscard]] std::expected<ShellTexts, std::string> shell_texts() {
  const auto path = executable_path();
  if (!path) return std::unexpected(path.error());
  return ShellTexts{fmt::format("\"{}\" \"%1\"", *path), fmt::format("\"{}\" \"%V\"", *path),
                    fmt::format("\"{}\",0", *path)};
}

[[nodiscard]] std::expected<void, std::string> set_text(const Key& key, const char* name, std::string_view text) {
  return registry::set_value(key, name, registry::ValueType::Sz, registry::sz_data(text));
}

// A failed call's text in the operation's error template.
template <typename T>
std::unexpected<std::string> failure(const char* pattern, const std::expected<T, std::string>& r) {
  return std::unexpected(fmt::format(fmt::runtime(pattern), r.error()));
}

[[nodiscard]] std::expected<Key, std::string> open_classes() {
  auto classes = registry::create_key(Key::current_user(), kClasses);
  if (!classes) return failure("Failed to open HKCU\\Software\\Classes: {}", classes);
  return classes;
}

// The file type with its description, icon and open command.
[[nodiscard]] std::expected<void, std::string> register_prog_id(const Key& classes, const ShellTexts& texts) {
  const auto prog_id = registry::create_key(classes, kProgId);
  if (!prog_id) return failure("Failed to create ProgID: {}", prog_id);
  if (auto set = set_text(*prog_id, "", "Kavlo Image File"); !set)
    return failure("Failed to set ProgID description: {}", set);
  const auto icon = registry::create_key(*prog_id, "DefaultIcon");
  if (!icon) return failure("Failed to create DefaultIcon: {}", icon);
  (void)set_text(*icon, "", texts.icon);
  const auto command = registry::create_key(*prog_id, "shell\\open\\command");
  if (!command) return failure("Failed to create shell command: {}", command);
  if (auto set = set_text(*command, "", texts.open_command); !set)
    return failure("Failed to set open command: {}", set);
  return {};
}

// Sets the default value of a subkey, creating it; best effort.
void set_subkey_text(const Key& parent, const char* subkey, std::string_view text) {
  if (const auto key = registry::create_key(parent, subkey)) (void)set_text(*key, "", text);
}

// The application key for the open-with list; best effort throughout.
void register_application(const Key& classes, const ShellTexts& texts) {
  const auto app = registry::create_key(classes, kApplication);
  if (!app) return;
  (void)set_text(*app, "FriendlyAppName", kFriendlyName);
  set_subkey_text(*app, "DefaultIcon", texts.icon);
  set_subkey_text(*app, "shell\\open\\command", texts.open_command);
  if (const auto types = registry::create_key(*app, "SupportedTypes")) {
    for (const Extension& extension : kExtensions) (void)set_text(*types, extension.name.c_str(), "");
  }
}

// Points every extension at the file type; the number of extension keys that could be created.
int register_extensions(const Key& classes) {
  int count = 0;
  for (const Extension& extension : kExtensions) {
    const auto key = registry::create_key(classes, extension.name);
    if (!key) continue;
    if (const auto progids = registry::create_key(*key, "OpenWithProgids")) (void)set_text(*progids, kProgId, "");
    (void)set_text(*key, "", kProgId);
    ++count;
  }
  return count;
}

// A menu entry's key that could not be created: the entry's own (or else its command's) key.
struct MenuFailure {
  bool command_key;
  std::string text;
};

[[nodiscard]] std::expected<void, MenuFailure> add_menu_entry(const Key& classes, const MenuEntry& entry,
                                                              const ShellTexts& texts) {
  const auto key = registry::create_key(classes, entry.key);
  if (!key) return std::unexpected(MenuFailure{false, key.error()});
  (void)set_text(*key, "", kMenuText);
  (void)set_text(*key, "Icon", texts.icon);
  const auto command = registry::create_key(*key, "command");
  if (!command) return std::unexpected(MenuFailure{true, command.error()});
  (void)set_text(*command, "", entry.background ? texts.background_command : texts.open_command);
  return {};
}

// Whether a value holds exactly the text `expected`.
bool holds_text(const std::expected<registry::Value, std::string>& value, std::string_view expected) {
  if (!value) return false;
  if (value->type != registry::ValueType::Sz && value->type != registry::ValueType::ExpandSz) return false;
  return registry::sz_text(value->data) == expected;
}

[[nodiscard]] std::expected<std::string, std::string> add_folder_menu() {
  const auto texts = shell_texts();
  if (!texts) return std::unexpected(texts.error());
  const auto classes = open_classes();
  if (!classes) return std::unexpected(classes.error());
  for (const MenuEntry& entry : kMenuEntries) {
    const auto added = add_menu_entry(*classes, entry, *texts);
    if (!added && entry.key_error) {
      const char* pattern = added.error().command_key ? entry.command_error : entry.key_error;
      return std::unexpected(fmt::format(fmt::runtime(pattern), added.error().text));
    }
  }
  return "Successfully registered file manager context menu: 'Open folder with Kavlo'";
}

[[nodiscard]] std::expected<std::string, std::string> add_associations() {
  const auto texts = shell_texts();
  if (!texts) return std::unexpected(texts.error());
  const auto classes = open_classes();
  if (!classes) return std::unexpected(classes.error());
  if (auto prog_id = register_prog_id(*classes, *texts); !prog_id) return std::unexpected(prog_id.error());
  register_application(*classes, *texts);
  const int count = register_extensions(*classes);
  (void)add_folder_menu();
  registry::sh_change_notify(registry::ShellEvent::AssociationsChanged, registry::ShellItemForm::IdList, nullptr,
                             nullptr);
  return fmt::format(
      "Successfully registered kavlo for {} image formats and added 'Open folder with Kavlo' to "
      "file manager context menu!",
      count);
}

// Removes the keys above `path` (a key just removed) that are left empty, nearest first, up to
// and with Software: registering made them.
void prune_empty_parents(const std::string& path) {
  std::string key = std::string(kClasses) + "\\" + path;
  for (size_t cut; (cut = key.rfind('\\')) != std::string::npos;) {
    key.resize(cut);
    if (!registry::delete_empty_key(Key::current_user(), key)) return;
  }
}

[[nodiscard]] std::expected<std::string, std::string> remove_folder_menu() {
  if (const auto classes = registry::open_key(Key::current_user(), kClasses)) {
    for (const MenuEntry& entry : kMenuEntries) {
      (void)registry::delete_tree(*classes, entry.key);
      prune_empty_parents(entry.key);
    }
  }
  return "Successfully removed 'Open folder with Kavlo' from file manager context menu";
}

[[nodiscard]] std::expected<std::string, std::string> remove_associations() {
  if (const auto classes = registry::open_key(Key::current_user(), kClasses)) {
    for (const Extension& extension : kExtensions) {
      const auto key = registry::open_key(*classes, extension.name);
      if (!key) continue;
      if (const auto progids = registry::open_key(*key, "OpenWithProgids"))
        (void)registry::delete_value(*progids, kProgId);
      // Another program may have taken the extension over since: its file type stays.
      if (holds_text(registry::query_value(*key, ""), kProgId)) (void)registry::delete_value(*key, "");
      // What registering made and nobody else uses goes too.
      if (registry::delete_empty_key(*key, "OpenWithProgids") && registry::delete_empty_key(*classes, extension.name))
        prune_empty_parents(extension.name);
    }
    (void)registry::delete_tree(*classes, kProgId);
    (void)registry::delete_tree(*classes, kApplication);
    prune_empty_parents(kApplication);
  }
  (void)remove_folder_menu();
  return "Successfully unregistered kavlo image file associations and folder context menu";
}

// The open-with entries and the folder entry the store now holds for us, as MIME types.
std::vector<std::string> registered_mime_types() {
  std::vector<std::string> types;
  const auto classes = registry::open_key(Key::current_user(), kClasses);
  if (!classes) return types;
  for (const Extension& extension : kExtensions) {
    const auto progids = registry::open_key(*classes, std::string(extension.name) + "\\OpenWithProgids");
    if (progids && registry::query_value(*progids, kProgId) &&
        std::ranges::find(types, extension.mime_type) == types.end())
      types.push_back(extension.mime_type);
  }
  if (registry::open_key(*classes, std::string(kMenuEntries[0].key) + "\\command")) types.push_back(kFolderMimeType);
  return types;
}

// Runs an operation's store calls as one change of the store, then shows the file manager what
// the store holds now. Removals report success whatever happens, as they do key by key.
[[nodiscard]] std::expected<std::string, std::string> as_one_change(
    std::expected<std::string, std::string> (*operation)(), bool removal) {
  const auto program = executable_path();
  if (!program && !removal) return std::unexpected(program.error());  // before the store is touched
  std::expected<std::string, std::string> result;
  std::vector<std::string> types;
  const auto written = registry::in_one_write([&] {
    result = operation();
    types = registered_mime_types();
  });
  // Nothing of the operation reached the store: as if its first step had failed.
  if (!written) return removal ? result : failure("Failed to open HKCU\\Software\\Classes: {}", written);
  const auto shown = program ? registry::publish_desktop_entry({"kavlo", kFriendlyName, *program, types})
                             : std::expected<void, std::string>(std::unexpected(program.error()));
  if (removal || !result) return result;
  if (!shown) return std::unexpected(shown.error());
  return result;
}

}  // namespace

std::expected<std::string, std::string> register_associations() { return as_one_change(add_associations, false); }

std::expected<std::string, std::string> register_folder_menu() { return as_one_change(add_folder_menu, false); }

std::expected<std::string, std::string> unregister_associations() { return as_one_change(remove_associations, true); }

std::expected<std::string, std::string> unregister_folder_menu() { return as_one_change(remove_folder_menu, true); }

}  // namespace kavlo
