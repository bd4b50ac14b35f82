/*
 * Tests registering and unregistering the program's file associations and its folder context menu.
 * Both are written into a file-backed registry store and into the XDG desktop files. The fixture
 * points the store and every XDG data and config folder at a temporary directory. It also installs
 * a hook that records shell change notifications instead of sending them. Tests call
 * register_associations, register_folder_menu and their unregister counterparts. They inspect the
 * store's keys and values, the desktop entry and mimeapps.list, and what GIO reports. Read-only
 * store folders make writes fail at chosen steps, and inotify counts replacements of the store
 * file.
 */
#include "registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

#include "platform/codec.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using registry::Key;

// The 14 extensions that the success message counts. Each should point to the ProgID and appear in
// its OpenWithProgids key and in SupportedTypes.
const char* const kExtensions[] = {".jpg",  ".jpeg", ".png",  ".gif",  ".webp", ".bmp", ".tif",
                                   ".tiff", ".heic", ".heif", ".avif", ".ico",  ".mp4", ".mov"};
// The three menu entries that registering adds: on folders, on a folder's background and on
// drives.
const char* const kMenuKeys[] = {"Directory\\shell\\Kavlo", "Directory\\Background\\shell\\Kavlo",
                                 "Drive\\shell\\Kavlo"};
// The message for a complete registration. The format count in it drops when extension keys cannot
// be created, as ExtensionsWhoseKeysCannotBeCreatedAreNotCounted shows.
constexpr const char* kRegistered =
    "Successfully registered kavlo for 14 image formats and added 'Open folder with Kavlo' to "
    "file manager context menu!";
constexpr const char* kMenuRegistered = "Successfully registered file manager context menu: 'Open folder with Kavlo'";

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop files go into the test's own folders, never the user's.
    setenv("XDG_DATA_HOME", data_home().c_str(), 1);
    // User and system folders alike point into dir_, so no desktop file or default installed on
    // the machine affects a test.
    setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
    // The system's folders too: what the system installed decides which defaults registering keeps.
    setenv("XDG_DATA_DIRS", system_data().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir_.path() / "system-config").c_str(), 1);
    // From here on, registry calls read and write registry.reg inside folder(). TearDown resets
    // this, so later tests do not inherit the location.
    registry::set_store_folder(folder());
    // Notifications are recorded rather than delivered, so tests can count them. The lambda
    // captures this, so TearDown removes the hook before the fixture is gone.
    registry::set_shell_notify_hook([this](const registry::ShellNotification& n) { notifications_.push_back(n); });
  }
  void TearDown() override {
    registry::set_shell_notify_hook(nullptr);
    // Makes the folder writable again before dir_ is destroyed; files inside a read-only folder
    // could not be removed.
    set_read_only(folder(), false);
    registry::set_store_folder(std::nullopt);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) unsetenv(name);
  }

  fs::path folder() const { return dir_.path() / "kavlo"; }
  fs::path system_data() const { return dir_.path() / "system-data"; }
  fs::path data_home() const { return dir_.path() / "data"; }
  fs::path config_home() const { return dir_.path() / "config"; }
  fs::path desktop_file() const { return data_home() / "applications" / "kavlo.desktop"; }
  fs::path mimeapps() const { return config_home() / "mimeapps.list"; }

  // What GIO, as file managers use it, lists for a MIME type.
  ProcessResult gio_mime(const std::string& type) const {
    // GIO gets the same four folders as this process, so it reads the test's desktop files and
    // lists, never the user's.
    return run_process({"/usr/bin/gio", "mime", type}, {{"XDG_DATA_HOME", data_home().string()},
                                                        {"XDG_CONFIG_HOME", config_home().string()},
                                                        {"XDG_DATA_DIRS", system_data().string()},
                                                        {"XDG_CONFIG_DIRS", (dir_.path() / "system-config").string()}});
  }

  // Reads the raw store file. A missing file yields an empty text, because the failed stream
  // supplies no characters.
  std::string store_text() const {
    std::ifstream in(folder() / "registry.reg", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A key below Software\Classes ("" for that key itself).
  static std::string classes(const std::string& key) {
    return key.empty() ? "Software\\Classes" : "Software\\Classes\\" + key;
  }

  // The text of a REG_SZ value below Software\Classes; none when the key or value is missing.
  static std::optional<std::string> text_at(const std::string& key, const char* name = "") {
    const auto k = registry::open_key(Key::current_user(), classes(key));
    if (!k) return std::nullopt;
    const auto v = registry::query_value(*k, name);
    if (!v) return std::nullopt;
    // A value of another type is reported as a test failure, but its bytes are still decoded as
    // text.
    EXPECT_EQ(v->type, registry::ValueType::Sz) << key << " " << name;
    return registry::sz_text(v->data);
  }
  // True when the key can be opened, whatever it holds.
  static bool key_exists(const std::string& key) {
    return registry::open_key(Key::current_user(), classes(key)).has_value();
  }
  // An ASSERT inside a void helper ends only this helper on failure, not the calling test body.
  static void set_text(const std::string& key, const char* name, std::string_view text) {
    const auto k = registry::create_key(Key::current_user(), classes(key));
    ASSERT_TRUE(k);
    ASSERT_TRUE(registry::set_value(*k, name, registry::ValueType::Sz, registry::sz_data(text)));
  }

  // A fresh store holding only `keys` and the default texts `defaults`, which then turns
  // read-only: every later change that needs a write fails.
  void read_only_store_with(const std::vector<std::string>& keys,
                            const std::vector<std::pair<std::string, std::string>>& defaults) {
    // Writable first, or remove_all could not clear a folder left read-only by an earlier case.
    set_read_only(folder(), false);
    // Starts from no store at all, so each case holds exactly the keys and texts it lists.
    fs::remove_all(folder());
    // An empty key string creates Software\Classes itself, through classes().
    for (const auto& key : keys) ASSERT_TRUE(registry::create_key(Key::current_user(), classes(key)));
    for (const auto& [key, text] : defaults) set_text(key, "", text);
    // Ensures the folder exists even when both lists are empty, so it can still be made read-only.
    fs::create_directories(folder());
    set_read_only(folder(), true);
  }

  TempDir dir_;
  // Filled by the hook from SetUp, one entry per shell notification.
  std::vector<registry::ShellNotification> notifications_;
};

TEST_F(RegistrationTest, FreshProfileGetsEveryKeyAndValue) {
  // The running test binary is the program path that registration is expected to write. It is read
  // from /proc so the comparison is exact.
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  // The open commands pass "%1" for the item. Only the folder background entry uses "%V" instead.
  const std::string open = "\"" + exe + "\" \"%1\"";
  const std::string icon = "\"" + exe + "\",0";

  EXPECT_EQ(register_associations(), kRegistered);

  const struct {
    std::string key, name, text;
  } expected[] = {
      {"Kavlo.Image", "", "Kavlo Image File"},
      {"Kavlo.Image\\DefaultIcon", "", icon},
      {"Kavlo.Image\\shell\\open\\command", "", open},
      {"Applications\\kavlo.exe", "FriendlyAppName", "Kavlo Photo Viewer"},
      {"Applications\\kavlo.exe\\DefaultIcon", "", icon},
      {"Applications\\kavlo.exe\\shell\\open\\command", "", open},
      {"Directory\\shell\\Kavlo", "", "Open folder with Kavlo"},
      {"Directory\\shell\\Kavlo", "Icon", icon},
      {"Directory\\shell\\Kavlo\\command", "", open},
      {"Directory\\Background\\shell\\Kavlo", "", "Open folder with Kavlo"},
      {"Directory\\Background\\shell\\Kavlo", "Icon", icon},
      {"Directory\\Background\\shell\\Kavlo\\command", "", "\"" + exe + "\" \"%V\""},
      {"Drive\\shell\\Kavlo", "", "Open folder with Kavlo"},
      {"Drive\\shell\\Kavlo", "Icon", icon},
      {"Drive\\shell\\Kavlo\\command", "", open},
  };
  // text_at yields nullopt for a missing key or value, so any missing entry fails the comparison
  // with its expected text.
  for (const auto& e : expected) EXPECT_EQ(text_at(e.key, e.name.c_str()), e.text) << e.key << " " << e.name;
  for (const char* ext : kExtensions) {
    EXPECT_EQ(text_at(ext), "Kavlo.Image") << ext;
    // These values exist but are empty; their names carry the ProgID or the extension.
    EXPECT_EQ(text_at(std::string(ext) + "\\OpenWithProgids", "Kavlo.Image"), "") << ext;
    EXPECT_EQ(text_at("Applications\\kavlo.exe\\SupportedTypes", ext), "") << ext;
  }
  // A single notification covers the whole registration, not one per extension.
  ASSERT_EQ(notifications_.size(), 1u);
  EXPECT_EQ(notifications_[0].event, registry::ShellEvent::AssociationsChanged);
  EXPECT_EQ(notifications_[0].form, registry::ShellItemForm::IdList);
  EXPECT_EQ(notifications_[0].item1, nullptr);
  EXPECT_EQ(notifications_[0].item2, nullptr);
}

TEST_F(RegistrationTest, RegisteringAgainWritesTheSameAndTakesExtensionsBack) {
  // Another program already claims .png, and the key holds an unrelated Content Type value.
  // Registering takes the default value and keeps the other one.
  set_text(".png", "", "OtherViewer.png");
  set_text(".png", "Content Type", "image/png");
  ASSERT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(text_at(".png"), "Kavlo.Image");
  EXPECT_EQ(text_at(".png", "Content Type"), "image/png");
  // A second run must leave the store byte for byte the same, so nothing is duplicated or
  // reordered.
  const std::string first = store_text();
  EXPECT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(store_text(), first);
}

// After a full registration, two extension keys are deleted and the store turns read-only.
// Recreating them then fails, while every other entry already matches.
TEST_F(RegistrationTest, ExtensionsWhoseKeysCannotBeCreatedAreNotCounted) {
  ASSERT_EQ(register_associations(), kRegistered);
  for (const char* ext : {".png", ".mov"})
    ASSERT_TRUE(registry::delete_tree(*registry::open_key(Key::current_user(), "Software\\Classes"), ext));
  set_read_only(folder(), true);  // everything else is already in place and needs no write
  // 14 minus the two keys that could not be created gives 12. Failing extensions lower the count
  // without failing the call.
  EXPECT_EQ(register_associations(),
            "Successfully registered kavlo for 12 image formats and added 'Open folder with Kavlo' "
            "to file manager context menu!");
  // The second registration still notifies, so there are two notifications across both calls.
  EXPECT_EQ(notifications_.size(), 2u);
}

TEST_F(RegistrationTest, RegisteringStopsAtTheFirstKeyThatCannotBeWritten) {
  const std::string denied = "Access is denied.";
  // Each case creates exactly the keys and texts that come before the failing step. Registration
  // walks past them without a write, and the first write it needs is refused.
  const struct {
    std::vector<std::string> keys;  // already present before the store turns read-only
    std::vector<std::pair<std::string, std::string>> defaults;
    std::string associations_error;
  } cases[] = {
      {{}, {}, "Failed to open HKCU\\Software\\Classes: "},
      {{""}, {}, "Failed to create ProgID: "},
      {{"Kavlo.Image"}, {}, "Failed to set ProgID description: "},
      {{}, {{"Kavlo.Image", "Kavlo Image File"}}, "Failed to create DefaultIcon: "},
      {{"Kavlo.Image\\DefaultIcon"}, {{"Kavlo.Image", "Kavlo Image File"}}, "Failed to create shell command: "},
      {{"Kavlo.Image\\DefaultIcon", "Kavlo.Image\\shell\\open\\command"},
       {{"Kavlo.Image", "Kavlo Image File"}},
       "Failed to set open command: "},
  };
  // With no keys at all, even Software\Classes cannot be opened, because the read-only store
  // cannot create it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.associations_error);
    read_only_store_with(c.keys, c.defaults);
    // The error is the step's prefix followed by the system text for a refused write.
    EXPECT_EQ(register_associations().error(), c.associations_error + denied);
    // A registration that fails sends no notification.
    EXPECT_TRUE(notifications_.empty());
  }
}

TEST_F(RegistrationTest, FolderMenuStopsOnlyAtItsFolderEntries) {
  const std::string denied = "Access is denied.";
  // The cases follow the menu's order: folder entry, its command, background entry, its command,
  // then drive. A failure at the drive entry alone still succeeds.
  const struct {
    std::vector<std::string> keys;  // already present before the store turns read-only
    std::optional<std::string> error;
  } cases[] = {
      {{}, "Failed to open HKCU\\Software\\Classes: "},
      {{""}, "Failed to create Directory\\shell\\Kavlo: "},
      {{"Directory\\shell\\Kavlo"}, "Failed to create Directory command key: "},
      {{"Directory\\shell\\Kavlo\\command"}, "Failed to create Directory\\Background\\shell\\Kavlo: "},
      {{"Directory\\shell\\Kavlo\\command", "Directory\\Background\\shell\\Kavlo"},
       "Failed to create Background command key: "},
      {{"Directory\\shell\\Kavlo\\command", "Directory\\Background\\shell\\Kavlo\\command"},
       std::nullopt},  // the drive entry is best effort
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.value_or("success"));
    read_only_store_with(c.keys, {});
    if (c.error) {
      EXPECT_EQ(register_folder_menu().error(), *c.error + denied);
    } else {
      EXPECT_EQ(register_folder_menu(), kMenuRegistered);
    }
  }
}

// The menu alone touches neither the ProgID nor any extension. It sends no notification, unlike
// register_associations.
TEST_F(RegistrationTest, FolderMenuAloneWritesOnlyTheMenu) {
  EXPECT_EQ(register_folder_menu(), kMenuRegistered);
  for (const char* key : kMenuKeys) EXPECT_EQ(text_at(key), "Open folder with Kavlo") << key;
  EXPECT_FALSE(key_exists("Kavlo.Image"));
  EXPECT_FALSE(key_exists(".jpg"));
  EXPECT_TRUE(notifications_.empty());
}

// After registering, other programs' values are put into keys that registration uses.
// Unregistering must remove only its own entries.
TEST_F(RegistrationTest, UnregisterRemovesOursAndLeavesWhatOthersOwn) {
  ASSERT_EQ(register_associations(), kRegistered);
  set_text(".gif", "", "OtherViewer.gif");  // taken over by another program since
  set_text(".bmp", "", "KAVLO.IMAGE");      // not ours: the comparison is exact
  set_text(".gif\\OpenWithProgids", "OtherViewer.gif", "");
  set_text(".jpg", "Content Type", "image/jpeg");
  set_text("Directory\\shell\\other", "", "Another menu entry");
  // Only notifications sent by unregistering are counted from here.
  notifications_.clear();

  EXPECT_EQ(unregister_associations(),
            "Successfully unregistered kavlo image file associations and folder context menu");

  EXPECT_EQ(text_at(".gif"), "OtherViewer.gif");
  EXPECT_EQ(text_at(".bmp"), "KAVLO.IMAGE");
  EXPECT_EQ(text_at(".gif\\OpenWithProgids", "OtherViewer.gif"), "");
  EXPECT_EQ(text_at(".jpg", "Content Type"), "image/jpeg");
  for (const char* ext : kExtensions) {
    if (std::string_view(ext) != ".gif" && std::string_view(ext) != ".bmp") {
      EXPECT_EQ(text_at(ext), std::nullopt) << ext;
    }
    // An emptied key goes with what registering put in it; one holding another's value stays.
    EXPECT_EQ(key_exists(std::string(ext) + "\\OpenWithProgids"), std::string_view(ext) == ".gif") << ext;
    EXPECT_EQ(text_at(std::string(ext) + "\\OpenWithProgids", "Kavlo.Image"), std::nullopt) << ext;
    // .jpg keeps its key because of the Content Type value set above, although its default value
    // is gone.
    const bool others_left =
        std::string_view(ext) == ".gif" || std::string_view(ext) == ".bmp" || std::string_view(ext) == ".jpg";
    EXPECT_EQ(key_exists(ext), others_left) << ext;
  }
  // Parent keys such as Applications, Directory\Background and Drive go once they are empty.
  // Directory itself stays, since another menu entry lives under its shell key.
  for (const char* gone : {"Kavlo.Image", "Applications\\kavlo.exe", "Applications", kMenuKeys[0], kMenuKeys[1],
                           kMenuKeys[2], "Directory\\Background", "Drive"})
    EXPECT_FALSE(key_exists(gone)) << gone;
  EXPECT_EQ(text_at("Directory\\shell\\other"), "Another menu entry");
  // Unregistering sends no shell notification, unlike registering.
  EXPECT_TRUE(notifications_.empty());
}

// With nothing registered, both calls still report success, and the store file is never created.
TEST_F(RegistrationTest, UnregisteringWhatWasNeverRegisteredSucceeds) {
  EXPECT_EQ(unregister_associations(),
            "Successfully unregistered kavlo image file associations and folder context menu");
  EXPECT_EQ(unregister_folder_menu(), "Successfully removed 'Open folder with Kavlo' from file manager context menu");
  EXPECT_FALSE(fs::exists(folder() / "registry.reg"));
}

// Removing the menu also removes its now empty parents, while the file types stay registered.
TEST_F(RegistrationTest, UnregisterFolderMenuKeepsTheFileTypes) {
  ASSERT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(unregister_folder_menu(), "Successfully removed 'Open folder with Kavlo' from file manager context menu");
  for (const char* key : kMenuKeys) EXPECT_FALSE(key_exists(key)) << key;
  EXPECT_FALSE(key_exists("Directory")) << "left empty";
  EXPECT_EQ(text_at("Kavlo.Image"), "Kavlo Image File");
  EXPECT_EQ(text_at(".jpg"), "Kavlo.Image");
}

TEST_F(RegistrationTest, TheFileManagerSeesTheRegistration) {
  // Another application is installed and is already the default for three types that registration
  // also claims.
  fs::create_directories(data_home() / "applications");
  fs::create_directories(config_home());
  write_file(data_home() / "applications" / "other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
             "MimeType=image/png;video/quicktime;inode/directory;\n");
  write_file(mimeapps(),
             "[Default Applications]\nimage/png=other.desktop\nvideo/quicktime=other.desktop\n"
             "inode/directory=other.desktop\n");
  ASSERT_EQ(register_associations(), kRegistered);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string entry = read_file(desktop_file());
  // Exec quotes the program path and passes %f, so one local file goes to each launch.
  EXPECT_NE(entry.find("\nExec=\"" + exe + "\" %f\n"), std::string::npos) << entry;
  // Each type appears once, in table order, and inode/directory comes last for the folder menu.
  // .jpg and .jpeg share image/jpeg, and .tif and .tiff share image/tiff, so 14 extensions give 12
  // image and video types.
  EXPECT_NE(entry.find("\nMimeType=image/jpeg;image/png;image/gif;image/webp;image/bmp;image/tiff;"
                       "image/heic;image/heif;image/avif;image/vnd.microsoft.icon;video/mp4;"
                       "video/quicktime;inode/directory;\n"),
            std::string::npos)
      << entry;
  // The written entry must pass the desktop file validator without errors.
  const ProcessResult valid = run_process({"/usr/bin/desktop-file-validate", desktop_file().string()});
  EXPECT_EQ(valid.exit_status, 0) << valid.out << valid.err;
  // GIO must list the new entry among the handlers of each type while the earlier default stays.
  for (const char* type : {"image/png", "video/quicktime", "inode/directory"}) {
    const ProcessResult r = gio_mime(type);
    EXPECT_NE(r.out.find("\tkavlo.desktop\n"), std::string::npos) << type << r.out;
    EXPECT_NE(r.out.find(": other.desktop\n"), std::string::npos) << type << r.out;  // still the default
  }
  // A user-level cache naming us would make the desktop take us as the default.
  EXPECT_FALSE(fs::exists(data_home() / "applications" / "mimeinfo.cache"));
}

// Where the desktop would take the new entry as the default (no default list names one), the
// application it took so far is written down as the user's default, and taken back with us.
TEST_F(RegistrationTest, ListingKeepsTheDesktopsDefaults) {
  // A system-wide viewer handles jpeg, png and folders, and no default list names any default.
  fs::create_directories(system_data() / "applications");
  write_file(system_data() / "applications" / "viewer.desktop",
             "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %f\n"
             "MimeType=image/jpeg;image/png;inode/directory;\n");
  fs::create_directories(data_home() / "applications");
  // An older registration's cache, which named us first.
  write_file(data_home() / "applications" / "mimeinfo.cache", "[MIME Cache]\nimage/jpeg=kavlo.desktop;\n");
  // gio mime prints the default after ": " on its first line. An empty result means GIO reported
  // no default.
  const auto default_of = [&](const char* type) {
    const std::string out = gio_mime(type).out;
    const size_t at = out.find(": ");
    return at == std::string::npos ? std::string() : out.substr(at + 2, out.find('\n') - at - 2);
  };

  // Taken with the old cache still present, to compare with the state after unregistering.
  const std::string jpeg_before = default_of("image/jpeg");
  ASSERT_EQ(register_associations(), kRegistered);
  for (const char* type : {"image/jpeg", "image/png", "inode/directory"}) {
    // Registering wrote the viewer down as the default, so the new entry does not take these types
    // over.
    EXPECT_EQ(default_of(type), "viewer.desktop") << type;
    EXPECT_NE(gio_mime(type).out.find("\tkavlo.desktop\n"), std::string::npos) << type;
  }
  // No other application handles gif, so the new entry becomes its default and no default line is
  // written for it.
  EXPECT_EQ(default_of("image/gif"), "kavlo.desktop") << "no other application for it";
  // The old cache that named the new entry first is removed.
  EXPECT_FALSE(fs::exists(data_home() / "applications" / "mimeinfo.cache"));
  const std::string listed = read_file(mimeapps());
  EXPECT_TRUE(
      listed.starts_with("[Default Applications]\nimage/jpeg=viewer.desktop;\nimage/png=viewer.desktop;\n"
                         "inode/directory=viewer.desktop;\n[Added Associations]\n"))
      << listed;
  ASSERT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(read_file(mimeapps()), listed) << "registering again keeps the same";

  // The user picks another default for one type meanwhile: that one stays theirs.
  write_file(mimeapps(),
             std::string(listed).replace(listed.find("image/png=viewer.desktop;"), 25, "image/png=gimp.desktop;"));
  // The replacement above swaps exactly the 25 characters of "image/png=viewer.desktop;".
  // Unregistering then removes the defaults that registration wrote but keeps the one the user
  // changed.
  ASSERT_TRUE(unregister_associations());
  EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\nimage/png=gimp.desktop;\n");
  EXPECT_EQ(default_of("image/jpeg"), jpeg_before) << "as the desktop had it before";
  EXPECT_FALSE(fs::exists(desktop_file()));
}

TEST_F(RegistrationTest, UnregisteringRestoresTheDesktopFiles) {
  const std::string theirs =
      "[Default Applications]\n"
      "image/png=gimp.desktop\n"
      "\n"
      "[Added Associations]\n"
      "image/png=gimp.desktop;eog.desktop;\n"
      "image/gif=gimp.desktop\n"
      "text/plain=gedit.desktop;\n"
      "\n"
      "[Removed Associations]\n"
      "image/jpeg=shotwell.desktop;\n";
  const std::string other_app = "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n";
  // Two starting points: a mimeapps.list with other applications' lines and blank lines between
  // sections, and no file at all.
  const struct {
    const char* name;
    std::optional<std::string> mimeapps;  // none: no file before
  } cases[] = {{"other applications' lines", theirs}, {"fresh profile", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty folders, so files from the previous case do not carry over.
    fs::remove_all(config_home());
    fs::remove_all(data_home());
    fs::create_directories(config_home());
    fs::create_directories(data_home() / "applications");
    write_file(data_home() / "applications" / "other.desktop", other_app);
    if (c.mimeapps) write_file(mimeapps(), *c.mimeapps);

    ASSERT_EQ(register_associations(), kRegistered);
    const std::string registered = read_file(mimeapps());
    for (const char* line : {"image/jpeg=kavlo.desktop;\n", "inode/directory=kavlo.desktop;\n"})
      EXPECT_NE(registered.find(line), std::string::npos) << line << registered;
    if (c.mimeapps) {
      // The new entry is appended to existing association lists, and each line keeps its trailing
      // semicolon or its lack of one.
      EXPECT_NE(registered.find("image/png=gimp.desktop;eog.desktop;kavlo.desktop;\n"), std::string::npos);
      EXPECT_NE(registered.find("image/gif=gimp.desktop;kavlo.desktop\n"), std::string::npos) << registered;
      // Sections, blank lines and lines that the user had stay where they were.
      EXPECT_TRUE(registered.starts_with("[Default Applications]\nimage/png=gimp.desktop\n\n"));
      EXPECT_TRUE(registered.ends_with("[Removed Associations]\nimage/jpeg=shotwell.desktop;\n"));
    }
    ASSERT_EQ(register_associations(), kRegistered);  // again: nothing doubles
    EXPECT_EQ(read_file(mimeapps()), registered);

    ASSERT_TRUE(unregister_associations());
    EXPECT_FALSE(fs::exists(desktop_file()));
    if (c.mimeapps) {
      // Unregistering restores the earlier text byte for byte, or removes a file that registration
      // created.
      EXPECT_EQ(read_file(mimeapps()), *c.mimeapps);
    } else {
      EXPECT_FALSE(fs::exists(mimeapps()));
    }
    // Another application's desktop file is left untouched.
    EXPECT_EQ(read_file(data_home() / "applications" / "other.desktop"), other_app);
  }
}

TEST_F(RegistrationTest, TheDesktopEntryFollowsWhatTheStoreHolds) {
  // Returns the text after MimeType= up to the end of that line, or empty when there is no such
  // line. 10 is the length of "\nMimeType=".
  const auto types_line = [&] {
    const std::string entry = read_file(desktop_file());
    const size_t at = entry.find("\nMimeType=");
    return at == std::string::npos ? std::string() : entry.substr(at + 10, entry.find('\n', at + 1) - at - 10);
  };
  ASSERT_EQ(register_folder_menu(), kMenuRegistered);
  // With only the folder menu registered, the entry lists just the folder type.
  EXPECT_EQ(types_line(), "inode/directory;");
  ASSERT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(unregister_folder_menu(), "Successfully removed 'Open folder with Kavlo' from file manager context menu");
  // Removing the menu drops inode/directory from the entry and from mimeapps.list, while the image
  // and video types stay.
  EXPECT_TRUE(types_line().ends_with("video/quicktime;")) << types_line();
  EXPECT_EQ(read_file(mimeapps()).find("inode/directory"), std::string::npos);
}

// The store's file is replaced once per operation that changes it, and not at all otherwise.
TEST_F(RegistrationTest, ARegistrationIsOneWriteOfTheStore) {
  // The folder must exist before inotify can watch it.
  fs::create_directories(folder());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // IN_MOVED_TO reports files renamed into the folder. Only replacements of registry.reg by rename
  // are counted, not writes in place.
  ASSERT_GE(inotify_add_watch(watch, folder().c_str(), IN_MOVED_TO), 0);
  // Drains every queued event. The watch is non-blocking, so read fails once none are left and the
  // loop ends.
  const auto store_replacements = [&] {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        // Events about the folder itself have len zero and carry no name.
        if (event->len && std::string_view(event->name) == "registry.reg") ++count;
        // Events vary in length: a fixed header followed by len bytes of name.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  };
  // Operations that change nothing, such as registering or unregistering a second time, must not
  // replace the file at all.
  const struct {
    const char* name;
    std::expected<std::string, std::string> (*operation)();
    int replacements;
  } steps[] = {
      {"register", register_associations, 1},           {"register again", register_associations, 0},
      {"remove the menu", unregister_folder_menu, 1},   {"unregister", unregister_associations, 1},
      {"unregister again", unregister_associations, 0},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(step.operation()) << step.name;
    EXPECT_EQ(store_replacements(), step.replacements) << step.name;
  }
  close(watch);
}

// The program's path reaches the command line exactly, whatever characters it holds.
TEST(DesktopEntry, ProgramPathsAreQuotedForTheLauncher) {
  // This test has no fixture, so it makes its own TempDir and sets the environment by hand.
  TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path out = dir.path() / "argv";
  // A "%" is written as the format asks ("%%"); GIO then refuses the entry rather than run
  // another command.
  const struct {
    const char* name;
    bool launches;
  } cases[] = {{"plain", true},       {"with space", true},    {"dollar $HOME", true}, {"back`tick`", true},
               {"quote \"x\"", true}, {"back\\slash", true},   {"single 'q'", true},   {"semi;colon", true},
               {"new\nline", true},   {"percent %f %%", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = dir.path() / c.name / "kavlo";
    fs::create_directories(program.parent_path());
    // The script writes each argument followed by a NUL into a temporary file and renames it, so
    // the test never reads a half-written result.
    write_file(
        program,
        "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$KAVLO_ARGV.tmp\"\nmv \"$KAVLO_ARGV.tmp\" \"$KAVLO_ARGV\"\n");
    // owner_all makes the script executable for the launcher.
    fs::permissions(program, fs::perms::owner_all);
    fs::remove(out);
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", data.string()},
                                                    {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                                    {"KAVLO_ARGV", out.string()}};
    // Set for this process as well as passed to gio, so the entry is written into the same data
    // folder that gio reads.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    // The Exec line is built from program, so this is where the quoting under test is produced.
    ASSERT_TRUE(registry::publish_desktop_entry({"kavlo", "Kavlo", program, {"image/png"}}));
    const fs::path picture = dir.path() / "a picture.png";
    const ProcessResult r = run_process(
        {"/usr/bin/gio", "launch", (data / "applications" / "kavlo.desktop").string(), picture.string()}, env);
    // GIO refuses the entry for the % case, so nothing runs and no argument file appears.
    if (!c.launches) {
      EXPECT_NE(r.exit_status, 0);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Waits up to 500 × 10 ms, 5 seconds, for the detached program to write its file.
    for (int i = 0; i < 500 && !fs::exists(out); ++i) usleep(10000);  // the launch does not wait
    // argv[0] must be the exact program path, and the picture path must arrive whole despite its
    // space.
    EXPECT_EQ(read_file(out), program.string() + '\0' + picture.string() + '\0');
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("KAVLO_ARGV");
}

// The table of formats decides what is registered: every extension of a registered row, with its
// MIME type for file managers, and none of the others.
TEST_F(RegistrationTest, TheRegisteredExtensionsAreTheTablesRegisteredRows) {
  ASSERT_EQ(register_associations(), kRegistered);
  std::string mime_types;
  // Walks the codec's format table. Each extension of a registered row needs its key and
  // SupportedTypes value, and no other extension may have either.
  for (const codec::FileFormat& format : codec::file_formats()) {
    for (const codec::FileExtension& extension : format.extensions) {
      const std::string key = "." + std::string(extension.name);
      EXPECT_EQ(key_exists(key), format.registered) << key;
      EXPECT_EQ(text_at("Applications\\kavlo.exe\\SupportedTypes", key.c_str()).has_value(), format.registered) << key;
      // Each MIME type is collected once, in table order, to rebuild the expected MimeType line.
      if (format.registered && mime_types.find(std::string(extension.mime_type) + ";") == std::string::npos)
        mime_types += std::string(extension.mime_type) + ";";
    }
  }
  const std::string entry = read_file(desktop_file());
  // The desktop entry adds inode/directory after the types from the table.
  EXPECT_NE(entry.find("\nMimeType=" + mime_types + "inode/directory;\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace kavlo
