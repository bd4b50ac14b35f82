#include "registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using registry::Key;

const char* const kExtensions[] = {".jpg",  ".jpeg", ".png",  ".gif", ".webp", ".bmp", ".tif",
                                   ".tiff", ".heic", ".heif", ".avif", ".ico", ".mp4", ".mov"};
const char* const kMenuKeys[] = {"Directory\\shell\\Kavlo", "Directory\\Background\\shell\\Kavlo",
                                 "Drive\\shell\\Kavlo"};
constexpr const char* kRegistered =
    "Successfully registered kavlo for 14 image formats and added 'Open folder with Kavlo' to "
    "Windows Explorer context menu!";
constexpr const char* kMenuRegistered =
    "Successfully registered Windows Explorer context menu: 'Open folder with Kavlo'";

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::set_store_folder(folder());
    registry::set_shell_notify_hook(
        [this](const registry::ShellNotification& n) { notifications_.push_back(n); });
  }
  void TearDown() override {
    registry::set_shell_notify_hook(nullptr);
    set_read_only(folder(), false);
    registry::set_store_folder(std::nullopt);
  }

  fs::path folder() const { return dir_.path() / "kavlo"; }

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
    EXPECT_EQ(v->type, registry::ValueType::Sz) << key << " " << name;
    return registry::sz_text(v->data);
  }
  static bool key_exists(const std::string& key) {
    return registry::open_key(Key::current_user(), classes(key)).has_value();
  }
  static void set_text(const std::string& key, const char* name, std::string_view text) {
    const auto k = registry::create_key(Key::current_user(), classes(key));
    ASSERT_TRUE(k);
    ASSERT_TRUE(registry::set_value(*k, name, registry::ValueType::Sz, registry::sz_data(text)));
  }

  // A fresh store holding only `keys` and the default texts `defaults`, which then turns
  // read-only: every later change that needs a write fails.
  void read_only_store_with(const std::vector<std::string>& keys,
                            const std::vector<std::pair<std::string, std::string>>& defaults) {
    set_read_only(folder(), false);
    fs::remove_all(folder());
    for (const auto& key : keys)
      ASSERT_TRUE(registry::create_key(Key::current_user(), classes(key)));
    for (const auto& [key, text] : defaults) set_text(key, "", text);
    fs::create_directories(folder());
    set_read_only(folder(), true);
  }

  TempDir dir_;
  std::vector<registry::ShellNotification> notifications_;
};

TEST_F(RegistrationTest, FreshProfileGetsEveryKeyAndValue) {
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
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
  for (const auto& e : expected)
    EXPECT_EQ(text_at(e.key, e.name.c_str()), e.text) << e.key << " " << e.name;
  for (const char* ext : kExtensions) {
    EXPECT_EQ(text_at(ext), "Kavlo.Image") << ext;
    EXPECT_EQ(text_at(std::string(ext) + "\\OpenWithProgids", "Kavlo.Image"), "") << ext;
    EXPECT_EQ(text_at("Applications\\kavlo.exe\\SupportedTypes", ext), "") << ext;
  }
  ASSERT_EQ(notifications_.size(), 1u);
  EXPECT_EQ(notifications_[0].event, registry::ShellEvent::AssociationsChanged);
  EXPECT_EQ(notifications_[0].form, registry::ShellItemForm::IdList);
  EXPECT_EQ(notifications_[0].item1, nullptr);
  EXPECT_EQ(notifications_[0].item2, nullptr);
}

TEST_F(RegistrationTest, RegisteringAgainWritesTheSameAndTakesExtensionsBack) {
  set_text(".png", "", "OtherViewer.png");
  set_text(".png", "Content Type", "image/png");
  ASSERT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(text_at(".png"), "Kavlo.Image");
  EXPECT_EQ(text_at(".png", "Content Type"), "image/png");
  const std::string first = store_text();
  EXPECT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(store_text(), first);
}

TEST_F(RegistrationTest, ExtensionsWhoseKeysCannotBeCreatedAreNotCounted) {
  ASSERT_EQ(register_associations(), kRegistered);
  for (const char* ext : {".png", ".mov"})
    ASSERT_TRUE(
        registry::delete_tree(*registry::open_key(Key::current_user(), "Software\\Classes"), ext));
  set_read_only(folder(), true);  // everything else is already in place and needs no write
  EXPECT_EQ(register_associations(),
            "Successfully registered kavlo for 12 image formats and added 'Open folder with Kavlo' "
            "to Windows Explorer context menu!");
  EXPECT_EQ(notifications_.size(), 2u);
}

TEST_F(RegistrationTest, RegisteringStopsAtTheFirstKeyThatCannotBeWritten) {
  const std::string denied = "Access is denied.";
  const struct {
    std::vector<std::string> keys;  // already present before the store turns read-only
    std::vector<std::pair<std::string, std::string>> defaults;
    std::string associations_error;
  } cases[] = {
      {{}, {}, "Failed to open HKCU\\Software\\Classes: "},
      {{""}, {}, "Failed to create ProgID: "},
      {{"Kavlo.Image"}, {}, "Failed to set ProgID description: "},
      {{}, {{"Kavlo.Image", "Kavlo Image File"}}, "Failed to create DefaultIcon: "},
      {{"Kavlo.Image\\DefaultIcon"},
       {{"Kavlo.Image", "Kavlo Image File"}},
       "Failed to create shell command: "},
      {{"Kavlo.Image\\DefaultIcon", "Kavlo.Image\\shell\\open\\command"},
       {{"Kavlo.Image", "Kavlo Image File"}},
       "Failed to set open command: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.associations_error);
    read_only_store_with(c.keys, c.defaults);
    EXPECT_EQ(register_associations().error(), c.associations_error + denied);
    EXPECT_TRUE(notifications_.empty());
  }
}

TEST_F(RegistrationTest, FolderMenuStopsOnlyAtItsFolderEntries) {
  const std::string denied = "Access is denied.";
  const struct {
    std::vector<std::string> keys;  // already present before the store turns read-only
    std::optional<std::string> error;
  } cases[] = {
      {{}, "Failed to open HKCU\\Software\\Classes: "},
      {{""}, "Failed to create Directory\\shell\\Kavlo: "},
      {{"Directory\\shell\\Kavlo"}, "Failed to create Directory command key: "},
      {{"Directory\\shell\\Kavlo\\command"},
       "Failed to create Directory\\Background\\shell\\Kavlo: "},
      {{"Directory\\shell\\Kavlo\\command", "Directory\\Background\\shell\\Kavlo"},
       "Failed to create Background command key: "},
      {{"Directory\\shell\\Kavlo\\command", "Directory\\Background\\shell\\Kavlo\\command"},
       std::nullopt},  // the drive entry is best effort
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.value_or("success"));
    read_only_store_with(c.keys, {});
    if (c.error)
      EXPECT_EQ(register_folder_menu().error(), *c.error + denied);
    else
      EXPECT_EQ(register_folder_menu(), kMenuRegistered);
  }
}

TEST_F(RegistrationTest, FolderMenuAloneWritesOnlyTheMenu) {
  EXPECT_EQ(register_folder_menu(), kMenuRegistered);
  for (const char* key : kMenuKeys) EXPECT_EQ(text_at(key), "Open folder with Kavlo") << key;
  EXPECT_FALSE(key_exists("Kavlo.Image"));
  EXPECT_FALSE(key_exists(".jpg"));
  EXPECT_TRUE(notifications_.empty());
}

TEST_F(RegistrationTest, UnregisterRemovesOursAndLeavesWhatOthersOwn) {
  ASSERT_EQ(register_associations(), kRegistered);
  set_text(".gif", "", "OtherViewer.gif");  // taken over by another program since
  set_text(".bmp", "", "KAVLO.IMAGE");      // not ours: the comparison is exact
  set_text(".gif\\OpenWithProgids", "OtherViewer.gif", "");
  set_text(".jpg", "Content Type", "image/jpeg");
  set_text("Directory\\shell\\other", "", "Another menu entry");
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
    EXPECT_TRUE(key_exists(std::string(ext) + "\\OpenWithProgids")) << ext;
    EXPECT_EQ(text_at(std::string(ext) + "\\OpenWithProgids", "Kavlo.Image"), std::nullopt) << ext;
  }
  for (const char* gone : {"Kavlo.Image", "Applications\\kavlo.exe", kMenuKeys[0], kMenuKeys[1],
                           kMenuKeys[2]})
    EXPECT_FALSE(key_exists(gone)) << gone;
  EXPECT_TRUE(key_exists("Applications"));
  EXPECT_EQ(text_at("Directory\\shell\\other"), "Another menu entry");
  EXPECT_TRUE(notifications_.empty());
}

TEST_F(RegistrationTest, UnregisteringWhatWasNeverRegisteredSucceeds) {
  EXPECT_EQ(unregister_associations(),
            "Successfully unregistered kavlo image file associations and folder context menu");
  EXPECT_EQ(unregister_folder_menu(),
            "Successfully removed 'Open folder with Kavlo' from Windows Explorer context menu");
  EXPECT_FALSE(fs::exists(folder() / "registry.reg"));
}

TEST_F(RegistrationTest, UnregisterFolderMenuKeepsTheFileTypes) {
  ASSERT_EQ(register_associations(), kRegistered);
  EXPECT_EQ(unregister_folder_menu(),
            "Successfully removed 'Open folder with Kavlo' from Windows Explorer context menu");
  for (const char* key : kMenuKeys) EXPECT_FALSE(key_exists(key)) << key;
  EXPECT_TRUE(key_exists("Directory\\shell"));
  EXPECT_EQ(text_at("Kavlo.Image"), "Kavlo Image File");
  EXPECT_EQ(text_at(".jpg"), "Kavlo.Image");
}

}  // namespace
}  // namespace kavlo
