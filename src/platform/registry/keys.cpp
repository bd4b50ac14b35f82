/*
 * Implements the registry calls on a .reg file in the user's configuration folder. Read calls go
 * through inspect, which loads the store from the file; changing calls go through modify, which
 * takes the lock file, reads the store, runs the change and writes the file back only when
 * something changed. in_one_write installs a thread-local Batch so every call inside its work
 * shares one in-memory copy, one lock and one final write. A handle carries a key path, and each
 * call looks that path up again in the current store.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/utf8.h"
#include "platform/registry/file.h"

namespace kavlo::registry {
namespace fs = std::filesystem;
namespace {

// The system's texts for the failures this store can have.
constexpr const char* kNotFound = "The system cannot find the file specified.";
constexpr const char* kAccessDenied = "Access is denied.";
constexpr const char* kInvalidHandle = "The handle is invalid.";
constexpr const char* kInvalidParameter = "The parameter is incorrect.";
constexpr const char* kKeyDeleted = "Illegal operation attempted on a registry key that has been marked for deletion.";
constexpr const char* kDiskFull = "There is not enough space on the disk.";
constexpr const char* kIoFailed =
    "An I/O operation initiated by the registry failed unrecoverably. The registry could not "
    "read in, or write out, or flush, one of the files that contain the system's image of the "
    "registry.";

// The lock has its own file because the store file is replaced by rename, which would leave a lock
// held on the old file.
constexpr const char* kStoreName = "registry.reg";
constexpr const char* kLockName = "registry.lock";

std::mutex g_mutex;  // guards the two settings below
std::optional<fs::path> g_folder_override;
std::function<void(const ShellNotification&)> g_notify_hook;

// Permission and read-only errors read as access denied, a full disk or quota as disk full, and
// any other errno as the generic I/O failure.
std::string error_text(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:
      return kIoFailed;
  }
}

std::optional<fs::path> store_folder() {
  {
    std::lock_guard lock(g_mutex);
    // An override from set_store_folder wins; the environment is read only without one.
    if (g_folder_override) return g_folder_override;
  }
  // A relative XDG_CONFIG_HOME is ignored: with XDG_CONFIG_HOME=/x the folder is /x/kavlo,
  // otherwise it is $HOME/.config/kavlo.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "kavlo";
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the password database entry of the current user.
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / ".config" / "kavlo";
}

// The store as the file holds it now; a missing file is an empty store.
[[nodiscard]] std::expected<Store, std::string> read_store(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file, or a missing folder on its path, reads as a store holding only the root.
    if (errno == ENOENT || errno == ENOTDIR) return parse_store("");
    return std::unexpected(error_text(errno));
  }
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    // An interrupted read is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return std::unexpected(error_text(err));
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return parse_store(text);
}

constexpr unsigned kStoreMode = 0600;

// Replaces the file in one step: a reader sees the old store or the new one, never a part.
[[nodiscard]] std::expected<void, std::string> write_store(const fs::path& file, const Store& store) {
  auto replacement = Replacement::begin(file, kStoreMode);
  if (!replacement) return std::unexpected(error_text(replacement.error()));
  if (auto done = replacement->commit(format_store(store)); !done) return std::unexpected(error_text(done.error()));
  return {};
}

// Holds the store's lock file exclusively for its lifetime.
class StoreLock {
 public:
  explicit StoreLock(const fs::path& folder) {
    std::error_code ec;
    // The folder is created first so the lock file can be opened in it; a failure here surfaces as
    // the open's error.
    fs::create_directories(folder, ec);
    fd_ = open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = error_text(errno);
      return;
    }
    // flock waits until any other holder, in this process or another, releases the lock; an
    // interrupted wait is retried.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = error_text(errno);
        return;
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  const std::optional<std::string>& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<std::string> error_;
};

// One copy of the store that every call of this thread reads and changes until the batch ends.
struct Batch {
  // Changes made in the batch land here and reach the file only when in_one_write ends.
  Store store;
  std::optional<Replacement> replacement;  // made up front: a store that cannot be written is
  std::string write_error;                 // known before the first change (the reason here)
  // Set only when a change succeeded while a replacement exists, so the final commit always has a
  // replacement.
  bool changed = false;
};
// Each thread has its own pointer, so calls from other threads bypass the batch and wait on the
// lock that in_one_write holds.
thread_local Batch* t_batch = nullptr;

// Runs `look` on the current store.
template <typename T, typename F>
[[nodiscard]] std::expected<T, std::string> inspect(F&& look) {
  // Inside a batch the call sees the batch's copy, including its uncommitted changes.
  if (t_batch) return look(t_batch->store);
  const auto folder = store_folder();
  if (!folder) return std::unexpected(kIoFailed);
  // Outside a batch the file is read without the lock; since writes replace it by rename, the read
  // sees one whole store.
  auto store = read_store(*folder / kStoreName);
  if (!store) return std::unexpected(store.error());
  return look(*store);
}

// As `modify`, on the batch's copy. Without a way to write, a change that would alter something
// fails as its own write would have, and the copy stays as it was.
template <typename T, typename F>
[[nodiscard]] std::expected<T, std::string> modify_in_batch(Batch& batch, F& change) {
  bool changed = false;
  if (!batch.replacement) {
    // The change runs on a copy, so a call that alters nothing, such as setting a value it already
    // holds or failing with not found, still gives its usual result.
    Store trial = batch.store;
    auto result = change(trial, changed);
    if (result && changed) return std::unexpected(batch.write_error);
    return result;
  }
  auto result = change(batch.store, changed);
  if (result && changed) batch.changed = true;
  return result;
}

// Runs `change` on the current store under the lock and writes the store back when `change`
// succeeded and reported that it changed something.
template <typename T, typename F>
[[nodiscard]] std::expected<T, std::string> modify(F&& change) {
  // Inside a batch in_one_write already holds the lock and owns the store, so the file is not
  // touched here.
  if (t_batch) return modify_in_batch<T>(*t_batch, change);
  const auto folder = store_folder();
  if (!folder) return std::unexpected(kIoFailed);
  // The lock is held from before the read until after the write, so two processes cannot both
  // change the same old store and lose one change.
  StoreLock lock(*folder);
  if (lock.error()) return std::unexpected(*lock.error());
  const fs::path file = *folder / kStoreName;
  auto store = read_store(file);
  if (!store) return std::unexpected(store.error());
  bool changed = false;
  auto result = change(*store, changed);
  // A failed change, or one that altered nothing, leaves the file untouched.
  if (result && changed) {
    if (auto written = write_store(file, *store); !written) return std::unexpected(written.error());
  }
  return result;
}

// The stored key an open handle names; errors for a closed handle or a key deleted meanwhile.
template <typename StoreT>
auto key_of(StoreT& store, const Key& key) -> std::expected<decltype(&store.begin()->second), std::string> {
  if (!key.is_open()) return std::unexpected(kInvalidHandle);
  // The handle's path is looked up folded each time, so a key deleted through another handle gives
  // kKeyDeleted.
  const auto it = store.find(fold_name(key.path()));
  if (it == store.end()) return std::unexpected(kKeyDeleted);
  return &it->second;
}

// The components of `subkey` below `parent`, from the root.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> subkey_components(const Key& parent,
                                                                                     std::string_view subkey) {
  if (!parent.is_open()) return std::unexpected(kInvalidHandle);
  if (subkey.empty()) return std::unexpected(kInvalidParameter);
  const std::string path(subkey);
  // The subkey is joined under the parent's path before splitting, so every component of the full
  // path is checked; an empty parent path is the root.
  auto components = split_key_path(parent.path().empty() ? path : parent.path() + "\\" + path);
  if (!components) return std::unexpected(kInvalidParameter);
  return *components;
}

bool valid_value_name(std::string_view name) {
  // Besides malformed UTF-8 only NUL, CR and LF are refused; the empty name, meaning the default
  // value, passes.
  return is_valid_utf8(name) && name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

}  // namespace

std::expected<Key, std::string> create_key(const Key& parent, std::string_view subkey) {
  const auto components = subkey_components(parent, subkey);
  if (!components) return std::unexpected(components.error());
  return modify<Key>([&](Store& store, bool& changed) -> std::expected<Key, std::string> {
    // The parent must still exist in this store, although the new path comes from the handle's
    // path alone.
    if (auto parent_key = key_of(store, parent); !parent_key) return std::unexpected(parent_key.error());
    const size_t before = store.size();
    const StoredKey& key = ensure_key(store, *components);
    // Creating a key that already exists adds nothing and so writes nothing; the handle takes the
    // case the key was first stored with.
    changed = store.size() != before;
    return Key(key.path);
  });
}

std::expected<Key, std::string> open_key(const Key& parent, std::string_view subkey) {
  const auto components = subkey_components(parent, subkey);
  if (!components) return std::unexpected(components.error());
  return inspect<Key>([&](const Store& store) -> std::expected<Key, std::string> {
    if (auto parent_key = key_of(store, parent); !parent_key) return std::unexpected(parent_key.error());
    // The lookup is folded, so "software" opens a key stored as "Software" and the handle takes
    // the stored case.
    const auto it = store.find(fold_name(join_key_path(*components)));
    if (it == store.end()) return std::unexpected(kNotFound);
    return Key(it->second.path);
  });
}

// Only the handle is marked closed; the store is not read or written.
void close_key(Key& key) { key.open_ = false; }

std::expected<void, std::string> set_value(const Key& key, std::string_view name, ValueType type,
                                           std::span<const uint8_t> data) {
  if (!valid_value_name(name)) return std::unexpected(kInvalidParameter);
  return modify<void>([&](Store& store, bool& changed) -> std::expected<void, std::string> {
    auto stored = key_of(store, key);
    if (!stored) return std::unexpected(stored.error());
    // Setting the exact type and bytes a value already holds reports no change, so nothing is
    // written.
    changed = put_value(**stored, name, Value{type, {data.begin(), data.end()}});
    return {};
  });
}

std::expected<Value, std::string> query_value(const Key& key, std::string_view name) {
  return inspect<Value>([&](const Store& store) -> std::expected<Value, std::string> {
    auto stored = key_of(store, key);
    if (!stored) return std::unexpected(stored.error());
    const auto it = (*stored)->values.find(fold_name(name));
    if (it == (*stored)->values.end()) return std::unexpected(kNotFound);
    return it->second.value;
  });
}

std::expected<void, std::string> delete_value(const Key& key, std::string_view name) {
  return modify<void>([&](Store& store, bool& changed) -> std::expected<void, std::string> {
    auto stored = key_of(store, key);
    if (!stored) return std::unexpected(stored.error());
    // Deleting a missing value reports not found with nothing changed.
    changed = (*stored)->values.erase(fold_name(name)) > 0;
    if (!changed) return std::unexpected(kNotFound);
    return {};
  });
}

std::expected<void, std::string> delete_tree(const Key& key, std::string_view subkey) {
  const auto components = subkey_components(key, subkey);
  if (!components) return std::unexpected(components.error());
  return modify<void>([&](Store& store, bool& changed) -> std::expected<void, std::string> {
    if (auto stored = key_of(store, key); !stored) return std::unexpected(stored.error());
    const std::string folded = fold_name(join_key_path(*components));
    // Matching the folded path or that path plus a backslash removes "a\b" and "a\b\c" but not
    // "a\bc".
    const std::string below = folded + "\\";
    const size_t removed = std::erase_if(
        store, [&](const auto& entry) { return entry.first == folded || entry.first.starts_with(below); });
    if (removed == 0) return std::unexpected(kNotFound);
    changed = true;
    return {};
  });
}

std::expected<void, std::string> delete_empty_key(const Key& key, std::string_view subkey) {
  const auto components = subkey_components(key, subkey);
  if (!components) return std::unexpected(components.error());
  return modify<void>([&](Store& store, bool& changed) -> std::expected<void, std::string> {
    if (auto stored = key_of(store, key); !stored) return std::unexpected(stored.error());
    const std::string folded = fold_name(join_key_path(*components));
    const auto it = store.find(folded);
    if (it == store.end()) return std::unexpected(kNotFound);
    // A key with values or with any subkey is refused with access denied and left in place.
    if (!it->second.values.empty()) return std::unexpected(kAccessDenied);
    const std::string below = folded + "\\";
    // Every subkey's folded path starts with "path\", and in map order the first such key is the
    // first entry at or after that prefix, so checking one entry finds any subkey.
    if (const auto sub = store.lower_bound(below); sub != store.end() && sub->first.starts_with(below))
      return std::unexpected(kAccessDenied);
    store.erase(it);
    changed = true;
    return {};
  });
}

std::expected<void, std::string> in_one_write(const std::function<void()>& work) {
  if (t_batch) {
    // A nested call joins the outer batch, whose own call writes the file.
    work();
    return {};
  }
  const auto folder = store_folder();
  std::optional<StoreLock> lock;
  if (folder) lock.emplace(*folder);
  std::expected<Store, std::string> store = std::unexpected(std::string());
  // The store stays an error unless the lock was taken and the file read, so each of those
  // failures takes the unbatched path below.
  if (lock && !lock->error()) store = read_store(*folder / kStoreName);
  if (!store) {
    work();  // the calls meet the same failure one by one
    return {};
  }
  // The replacement is made before the work runs; if that fails, its reason is kept and each
  // changing call in the batch fails with it.
  Batch batch{std::move(*store), std::nullopt, {}, false};
  const fs::path file = *folder / kStoreName;
  if (auto replacement = Replacement::begin(file, kStoreMode))
    batch.replacement.emplace(std::move(*replacement));
  else
    batch.write_error = error_text(replacement.error());
  {
    // The guard clears t_batch when the block is left, so later calls on this thread go to the
    // file again.
    struct Installed {
      explicit Installed(Batch& b) { t_batch = &b; }
      ~Installed() { t_batch = nullptr; }
    } installed(batch);
    work();
  }
  // An unchanged batch writes nothing, and its unused replacement removes its temporary file; the
  // lock, made before the batch, is released only after the commit.
  if (!batch.changed) return {};
  // A commit failure is reported once for the whole batch, after its calls already returned
  // success.
  if (auto done = batch.replacement->commit(format_store(batch.store)); !done)
    return std::unexpected(error_text(done.error()));
  return {};
}

std::optional<fs::path> store_file() {
  const auto folder = store_folder();
  if (!folder) return std::nullopt;
  return *folder / kStoreName;
}

void set_store_folder(std::optional<fs::path> folder) {
  std::lock_guard lock(g_mutex);
  g_folder_override = std::move(folder);
}

void sh_change_notify(ShellEvent event, ShellItemForm form, const void* item1, const void* item2) {
  // The hook is copied under the mutex and called after releasing it, so the hook may call
  // set_shell_notify_hook without deadlocking.
  std::function<void(const ShellNotification&)> hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_notify_hook;
  }
  if (hook) hook(ShellNotification{event, form, item1, item2});
}

void set_shell_notify_hook(std::function<void(const ShellNotification&)> hook) {
  std::lock_guard lock(g_mutex);
  g_notify_hook = std::move(hook);
}

}  // namespace kavlo::registry
