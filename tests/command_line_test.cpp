#include "command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app_library.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using registry::Key;

constexpr const char* kRegistered =
    "Successfully registered kavlo for 14 image formats and added 'Open folder with Kavlo' to "
    "file manager context menu!\n";
constexpr const char* kMenuRegistered = "Successfully registered file manager context menu: 'Open folder with Kavlo'\n";
constexpr const char* kUnregistered =
    "Successfully unregistered kavlo image file associations and folder context menu\n";
constexpr const char* kMenuUnregistered =
    "Successfully removed 'Open folder with Kavlo' from file manager context menu\n";

TEST(FindCommandLineOption, OnePassPerPriorityWithExactForms) {
  using O = CommandLineOption;
  const struct {
    std::vector<std::string> args;
    std::optional<O> option;
  } cases[] = {
      {{"kavlo"}, std::nullopt},
      {{"kavlo", "photo.jpg"}, std::nullopt},
      {{"kavlo", "--register"}, O::RegisterAssociations},
      {{"kavlo", "--register-associations"}, O::RegisterAssociations},
      {{"kavlo", "--register-folder"}, O::RegisterFolderMenu},
      {{"kavlo", "--register-folder-context"}, O::RegisterFolderMenu},
      {{"kavlo", "--unregister"}, O::UnregisterAssociations},
      {{"kavlo", "--unregister-associations"}, O::UnregisterAssociations},
      {{"kavlo", "--unregister-folder"}, O::UnregisterFolderMenu},
      {{"kavlo", "--unregister-folder-context"}, O::UnregisterFolderMenu},
      {{"kavlo", "-h"}, O::Help},
      {{"kavlo", "--help"}, O::Help},
      // Priority, not position, decides.
      {{"kavlo", "--unregister", "--register"}, O::RegisterAssociations},
      {{"kavlo", "--help", "--register-folder"}, O::RegisterFolderMenu},
      {{"kavlo", "--unregister-folder", "--unregister"}, O::UnregisterAssociations},
      {{"kavlo", "photo.jpg", "-h"}, O::Help},
      // The program's own path is searched too.
      {{"--register"}, O::RegisterAssociations},
      // Other capitals, anything appended, or a part of a form is no option.
      {{"kavlo", "--REGISTER", "--Help", "-H"}, std::nullopt},
      {{"kavlo", "--register=yes", "--registerx", " --register", "--register "}, std::nullopt},
      {{"kavlo", "-help", "--h", "-", "--", "--register-folder-contexts"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(find_command_line_option(c.args), c.option) << joined;
  }
}

// The character (not byte) position where a row's description starts: after the indent, the key
// column ends at the first run of two or more blanks.
size_t description_column(const std::string& line) {
  std::vector<bool> blank;  // one entry per character
  for (unsigned char c : line)
    if ((c & 0xC0) != 0x80) blank.push_back(c == ' ');
  size_t i = 2;
  while (i + 1 < blank.size() && !(blank[i] && blank[i + 1])) ++i;
  while (i < blank.size() && blank[i]) ++i;
  return i;
}

TEST(UsageText, LinesAndColumns) {
  std::vector<std::string> lines;
  std::istringstream in(usage_text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_TRUE(usage_text().ends_with("Descending)\n"));
  EXPECT_NE(lines[0].find("kavlo"), std::string::npos);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Usage:");
  EXPECT_EQ(lines[3], "  kavlo [IMAGE_OR_FOLDER_PATH]");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "Keyboard & Mouse Controls:");
  for (size_t n = 5; n <= 8; ++n)
    EXPECT_EQ(description_column(lines[n - 1]), 36u) << "line " << n << ": " << lines[n - 1];
  for (size_t n = 11; n <= 29; ++n) {
    if (n == 14) continue;  // its keys overflow the column and are followed by one blank
    EXPECT_EQ(description_column(lines[n - 1]), 28u) << "line " << n << ": " << lines[n - 1];
  }
  EXPECT_EQ(lines[13], "  Right Click + Mouse Wheel Fast speed jump through photos");
  EXPECT_EQ(lines[19], "  Del                       Move image to Trash");  // the desktop's word
}

// The real binary, run with its own config folder.
class CommandLineProcess : public ::testing::Test {
 protected:
  void SetUp() override { registry::set_store_folder(store_folder()); }
  void TearDown() override {
    set_read_only(store_folder(), false);
    registry::set_store_folder(std::nullopt);
  }

  fs::path store_folder() const { return dir_.path() / "config" / "kavlo"; }

  ProcessResult kavlo(std::vector<std::string> args, const fs::path& binary = KAVLO_BINARY,
                      std::map<std::string, std::string> env = {}) const {
    args.insert(args.begin(), binary.string());
    for (auto& [name, value] : private_environment(dir_.path())) env.try_emplace(name, value);
    env["XDG_CONFIG_HOME"] = (dir_.path() / "config").string();
    return run_process(args, env);
  }

  // A link to (or copy of) the program at another path: the executable, and its library beside it.
  fs::path binary_at(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    const fs::path binary = KAVLO_BINARY;
    const auto link = [](const fs::path& from, const fs::path& to) {
      std::error_code ec;
      fs::create_hard_link(from, to, ec);
      if (ec) fs::copy_file(from, to);
    };
    link(binary, path);
    link(binary.parent_path() / kAppLibrary, path.parent_path() / kAppLibrary);
    return path;
  }

  static bool classes_key(const std::string& key) {
    return registry::open_key(Key::current_user(), "Software\\Classes\\" + key).has_value();
  }
  static std::optional<std::string> default_text(const std::string& key) {
    const auto k = registry::open_key(Key::current_user(), "Software\\Classes\\" + key);
    if (!k) return std::nullopt;
    const auto v = registry::query_value(*k, "");
    return v ? registry::sz_text(v->data) : std::nullopt;
  }

  TempDir dir_;
};

TEST_F(CommandLineProcess, RunsOnlyTheOptionOfHighestPriority) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    bool file_type;  // whether the file type is registered afterwards
    bool menu;       // whether the folder menu is
  } cases[] = {
      {{"--register", "photo.jpg"}, kRegistered, true, true},
      {{"--unregister", "--register"}, kRegistered, true, true},
      {{"--help", "--register-folder"}, kMenuRegistered, false, true},
      {{"--register-folder-context"}, kMenuRegistered, false, true},
      {{"photo.jpg", "-h"}, usage_text(), false, false},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    fs::remove_all(store_folder());
    const ProcessResult r = kavlo(c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(classes_key("Kavlo.Image"), c.file_type);
    EXPECT_EQ(classes_key("Directory\\shell\\Kavlo"), c.menu);
  }
}

// Start-up goes on to the window then; until the window exists the process ends there.
TEST_F(CommandLineProcess, WithoutAnOptionNothingIsRegisteredOrPrinted) {
  // Without an option the window is next; here no display can be reached, so the program ends
  // with the window system's error instead. No session bus either: the window system's start
  // would fork a bus launcher while the GL driver loads on another thread, and the sanitizer's
  // allocator leaves such a child waiting for a lock forever.
  const std::map<std::string, std::string> env = {
      {"DISPLAY", ":7999"}, {"SDL_VIDEODRIVER", "x11"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
  for (const auto& args : {std::vector<std::string>{}, {"--REGISTER"}, {"--register=yes", "-x"}}) {
    const ProcessResult r = kavlo(args, KAVLO_BINARY, env);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  }
  EXPECT_FALSE(fs::exists(store_folder()));
}

TEST_F(CommandLineProcess, RegistersTheBinarysOwnPathAndRemovesItAgain) {
  const fs::path binary = binary_at(dir_.path() / "My Tools" / "kavlo");
  ProcessResult r = kavlo({"--register-associations"}, binary);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, kRegistered);
  const std::string quoted = "\"" + binary.string() + "\"";
  EXPECT_EQ(default_text("Kavlo.Image\\shell\\open\\command"), quoted + " \"%1\"");
  EXPECT_EQ(default_text("Kavlo.Image\\DefaultIcon"), quoted + ",0");
  EXPECT_EQ(default_text("Directory\\Background\\shell\\Kavlo\\command"), quoted + " \"%V\"");
  EXPECT_EQ(default_text(".mov"), "Kavlo.Image");

  const fs::path desktop = dir_.path() / ".local/share/applications/kavlo.desktop";
  EXPECT_NE(read_file(desktop).find("\nExec=\"" + binary.string() + "\" %f\n"), std::string::npos)
      << read_file(desktop);

  r = kavlo({"--unregister-folder"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kMenuUnregistered);
  EXPECT_FALSE(classes_key("Drive\\shell\\Kavlo"));
  EXPECT_TRUE(classes_key("Kavlo.Image"));

  r = kavlo({"--unregister-associations"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kUnregistered);
  EXPECT_FALSE(classes_key("Kavlo.Image"));
  EXPECT_EQ(default_text(".mov"), std::nullopt);

  r = kavlo({"--unregister-folder-context"});  // nothing left to remove
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kMenuUnregistered);
}

TEST_F(CommandLineProcess, FailuresGoToStandardErrorWithStatusOne) {
  fs::create_directories(store_folder());
  set_read_only(store_folder(), true);
  for (const char* option : {"--register", "--register-folder"}) {
    const ProcessResult r = kavlo({option});
    EXPECT_EQ(r.exit_status, 1) << option;
    EXPECT_EQ(r.out, "") << option;
    EXPECT_EQ(r.err, "Error: Failed to open HKCU\\Software\\Classes: Access is denied.\n") << option;
  }
  for (const auto& [option, out] :
       {std::pair{"--unregister", kUnregistered}, std::pair{"--unregister-folder", kMenuUnregistered}}) {
    const ProcessResult r = kavlo({option});
    EXPECT_EQ(r.exit_status, 0) << option;
    EXPECT_EQ(r.out, out) << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

TEST_F(CommandLineProcess, UnregisteringFromAReadOnlyStoreStillReportsSuccess) {
  ASSERT_EQ(kavlo({"--register"}).exit_status, 0);
  set_read_only(store_folder(), true);
  const ProcessResult r = kavlo({"--unregister"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kUnregistered);
  EXPECT_TRUE(classes_key("Kavlo.Image"));  // the removals failed and were passed over
}

TEST_F(CommandLineProcess, AnExecutablePathWithoutUnicodeFormIsRefused) {
  const fs::path binary = binary_at(dir_.path() / "bad\xff" / "kavlo");
  for (const char* option : {"--register", "--register-folder"}) {
    const ProcessResult r = kavlo({option}, binary);
    EXPECT_EQ(r.exit_status, 1) << option;
    EXPECT_EQ(r.out, "") << option;
    EXPECT_EQ(r.err, "Error: Invalid executable path string\n") << option;
  }
  EXPECT_FALSE(fs::exists(store_folder()));  // refused before the registry was touched
}

}  // namespace
}  // namespace kavlo
