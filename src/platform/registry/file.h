#pragma once
// The registry store in memory and its ".reg" text form. Used by the registry layer only.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace kavlo::registry {

struct StoredValue {
  std::string name;  // "" is the default value
  Value value;
};

struct StoredKey {
  std::string path;                           // below HKEY_CURRENT_USER, in the case it was created with
  std::map<std::string, StoredValue> values;  // by folded name
};

// Keys by folded path (see fold_name). The root key "" always exists and is always present.
using Store = std::map<std::string, StoredKey>;

// Names compare ignoring ASCII case, like the system's registry.
std::string fold_name(std::string_view name);

// The components of a key path ("Software\\Classes"), none when one is empty or holds a control
// character or malformed UTF-8: the system accepts printable names only.
std::optional<std::vector<std::string>> split_key_path(std::string_view path);

// "a\\b" from {"a", "b"}.
std::string join_key_path(const std::vector<std::string>& components);

// The key at `components` below the root, created with every missing key on the way; new keys
// take their names from `components`, existing ones keep theirs.
StoredKey& ensure_key(Store& store, const std::vector<std::string>& components);

// Sets a value, keeping the name's first case; false when it already held exactly that.
bool put_value(StoredKey& key, std::string_view name, Value value);

// Reads the text leniently: lines that do not parse are skipped, and values under a section that
// does not parse are dropped with it. Never fails.
Store parse_store(std::string_view text);

// The "Windows Registry Editor Version 5.00" text of the store, one section per key.
std::string format_store(const Store& store);

}  // namespace kavlo::registry

namespace kavlo::registry {

// The new content of a file, written into a temporary file beside it and renamed over it, so
// that a reader sees the old content or the new, never a part. Failures are errno values.
class Replacement {
 public:
  // Creates the temporary file (with permissions `mode`) beside `file`.
  [[nodiscard]] static std::expected<Replacement, int> begin(const std::filesystem::path& file, unsigned mode);
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  ~Replacement();  // a replacement never committed leaves the file as it was

  // Writes `text`, syncs it and puts it in the file's place.
  [[nodiscard]] std::expected<void, int> commit(std::string_view text);

 private:
  Replacement(std::filesystem::path file, std::string temp, int fd);
  std::filesystem::path file_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace kavlo::registry
