#pragma once
// Our per-user stand-in for the Windows registry (HKEY_CURRENT_USER only).
//
// Keys and values are kept in one text file in the ".reg" export format,
// $XDG_CONFIG_HOME/kavlo/registry.reg (default ~/.config/kavlo/registry.reg). Every call reads the
// file afresh; every change takes an exclusive lock, re-reads, applies, writes a temporary file and
// renames it over the store, so concurrent kavlo processes never lose each other's values. A change
// that alters nothing leaves the file untouched. Key and value names ignore ASCII case and keep the
// case they were first written with. Failures are the system's own error texts, such as
// "The system cannot find the file specified.".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo::registry {

// The value types, numbered as the system numbers them. Other numbers read from the store file
// (hex(b): and the like) are kept as they are.
enum class ValueType : uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
  DwordBigEndian = 5,
  MultiSz = 7,
};

// A value's type and its data bytes, exactly as stored (texts are UTF-16LE with their NULs).
struct Value {
  ValueType type = ValueType::None;
  std::vector<uint8_t> data;
  bool operator==(const Value&) const = default;
};

// An open key. It holds no system resource: it names its key by path, so a key deleted meanwhile
// (by this or another process) is noticed at the next call made with it.
class Key {
 public:
  // HKEY_CURRENT_USER, the root of everything in the store.
  static Key current_user() { return Key(std::string()); }

  bool is_open() const { return open_; }
  // Path below HKEY_CURRENT_USER, components separated by "\" ("" for the root).
  const std::string& path() const { return path_; }

 private:
  explicit Key(std::string path) : path_(std::move(path)) {}
  std::string path_;
  bool open_ = true;
  friend std::expected<Key, std::string> create_key(const Key&, std::string_view);
  friend std::expected<Key, std::string> open_key(const Key&, std::string_view);
  friend void close_key(Key&);
};

// RegCreateKeyExW: opens `subkey` below `parent`, creating it and any missing keys on the way.
[[nodiscard]] std::expected<Key, std::string> create_key(const Key& parent, std::string_view subkey);
// RegOpenKeyExW: opens an existing key.
[[nodiscard]] std::expected<Key, std::string> open_key(const Key& parent, std::string_view subkey);
// RegCloseKey: the handle can no longer be used.
void close_key(Key& key);
// RegSetValueExW: creates or replaces the value `name` ("" is the key's default value).
[[nodiscard]] std::expected<void, std::string> set_value(const Key& key, std::string_view name, ValueType type,
                                                         std::span<const uint8_t> data);
// RegQueryValueExW: the value's type and data.
[[nodiscard]] std::expected<Value, std::string> query_value(const Key& key, std::string_view name);
// RegDeleteValueW.
[[nodiscard]] std::expected<void, std::string> delete_value(const Key& key, std::string_view name);
// Removes `subkey` when it holds neither values nor subkeys; refused otherwise.
[[nodiscard]] std::expected<void, std::string> delete_empty_key(const Key& key, std::string_view subkey);
// RegDeleteTreeW: removes `subkey` with all its values and subkeys.
[[nodiscard]] std::expected<void, std::string> delete_tree(const Key& key, std::string_view subkey);

// Data of the text types: UTF-8 in, UTF-16LE with the terminating NUL(s) out. Ill-formed UTF-8
// becomes U+FFFD; check with is_valid_utf8 (base/utf8.h) first where that matters.
std::vector<uint8_t> sz_data(std::string_view text);
std::vector<uint8_t> multi_sz_data(std::span<const std::string> texts);
std::vector<uint8_t> dword_data(uint32_t number);
std::vector<uint8_t> dword_big_endian_data(uint32_t number);

// Text of REG_SZ / REG_EXPAND_SZ data with trailing NULs removed; none for an odd length or for
// UTF-16 that has no UTF-8 form (an unpaired surrogate).
std::optional<std::string> sz_text(std::span<const uint8_t> data);
// The strings of REG_MULTI_SZ data (the closing empty string dropped); none as for sz_text.
std::optional<std::vector<std::string>> multi_sz_texts(std::span<const uint8_t> data);

// Runs `work` as one change of the store: every call it makes on this thread reads and changes
// one copy of the store, taken under the store's lock, written back (one write, one sync) when
// `work` returns and only when it changed something. A call that would change a store that
// cannot be written fails with the reason as it would alone. When the lock cannot be taken or
// the store not read, the calls run one by one. The error: the copy could not be written back,
// so the store holds none of the changes.
[[nodiscard]] std::expected<void, std::string> in_one_write(const std::function<void()>& work);

// The store file: in the folder set with set_store_folder, else in kavlo/ under $XDG_CONFIG_HOME
// (when absolute), else under ~/.config. None when no home folder can be found.
std::optional<std::filesystem::path> store_file();
// Points the store at another folder (tests); none returns to the default location.
void set_store_folder(std::optional<std::filesystem::path> folder);

// SHChangeNotify. There is no shell to tell here, so a notification goes to the installed
// hook, if any.
enum class ShellEvent : uint32_t { AssociationsChanged };  // SHCNE_ASSOCCHANGED
enum class ShellItemForm : uint32_t { IdList };            // SHCNF_IDLIST
struct ShellNotification {
  ShellEvent event;
  ShellItemForm form;
  const void* item1;
  const void* item2;
};
void sh_change_notify(ShellEvent event, ShellItemForm form, const void* item1, const void* item2);
void set_shell_notify_hook(std::function<void(const ShellNotification&)> hook);

// What SHChangeNotify makes the shell read again, in the freedesktop places a file manager reads
// (the current user's only): the desktop entry $XDG_DATA_HOME/applications/<id>.desktop and its
// lines in [Added Associations] of $XDG_CONFIG_HOME/mimeapps.list (defaults ~/.local/share and
// ~/.config). The entry is offered among the applications for its types, never made their
// default: where listing it would make it one, the default the desktop had is written into
// [Default Applications] and kept in the entry (X-Kavlo-Kept-Defaults) to be taken back with it.
struct DesktopEntry {
  std::string id;  // the file name without ".desktop"
  std::string name;
  std::filesystem::path program;        // run with the chosen file or folder as its one argument
  std::vector<std::string> mime_types;  // none: the entry and its associations are removed
  std::vector<std::pair<std::string, std::string>> kept_defaults = {};  // type, desktop file
};
// Writes (or removes) the entry and adds (or takes back) exactly its own associations and kept
// defaults, and takes the entry out of a user-level mimeinfo.cache; other applications' lines
// stay byte for byte. The error names the file and the system's reason.
[[nodiscard]] std::expected<void, std::string> publish_desktop_entry(const DesktopEntry& entry);

// The pieces of publish_desktop_entry, for tests.
std::string desktop_exec_argument(const std::filesystem::path& program);
std::string desktop_entry_text(const DesktopEntry& entry);
std::string add_associations(std::string_view mimeapps, std::string_view desktop_file,
                             const std::vector<std::string>& mime_types);
std::string remove_associations(std::string_view mimeapps, std::string_view desktop_file);

}  // namespace kavlo::registry
