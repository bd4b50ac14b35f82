/*
 * Tests the file-backed registry emulation. Keys and typed values under the current user live in
 * registry.reg, a text file in the Windows Registry Editor 5.00 export format inside a per-user
 * config folder. The fixture gives every test its own empty store folder. The tests cover how each
 * value type is written and read back and how UTF-16 text is converted. They check the system
 * error texts for missing keys, closed or deleted handles and read-only stores, case-insensitive
 * names and subtree deletion. Further cases cover unchanged writes, persistence across processes,
 * concurrent writers, damaged files, the store's location and the shell notification hook.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace kavlo::registry {
namespace {
namespace fs = std::filesystem;

// The text returned for a missing key or value, as the system reports it.
constexpr const char* kNotFound = "The system cannot find the file specified.";

class RegistryTest : public ::testing::Test {
 protected:
  // Each test gets its own empty store, and TearDown puts the default location back.
  void SetUp() override { set_store_folder(folder()); }
  void TearDown() override { set_store_folder(std::nullopt); }

  fs::path folder() const { return dir_.path() / "kavlo"; }
  fs::path file() const { return folder() / "registry.reg"; }

  std::string file_text() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the store file with raw text, as if something outside the library had written it.
  void write_file(std::string_view text) const {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << text;
  }

  // Creates or opens a key below the current user and records a failed creation, with its error
  // text, in the test result.
  static Key create(std::string_view path) {
    auto key = create_key(Key::current_user(), path);
    EXPECT_TRUE(key) << key.error();
    return *key;
  }

  TempDir dir_;
};

// Runs `body` in a child process and returns its exit status.
template <typename F>
int in_child_process(F body) {
  // The child leaves through _exit, skipping the parent's copied atexit handlers and test
  // teardown. A child that did not exit normally gives -1.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lets tests write byte lists as plain int literals.
std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

TEST_F(RegistryTest, EveryValueTypeRoundTripsThroughTheFile) {
  const std::vector<std::string> multi = {"first", "second line", "dritte – ü"};
  // Each case names a value, the data written and the line expected in the file. A Sz with a line
  // break, without its two-byte terminator or of odd length is written as hex(1) bytes, not as a
  // quoted string.
  const struct {
    const char* name;
    Value value;
    // Compared as a whole line start. hex(7) matches only its start, since its bytes continue past
    // the first one.
    const char* written;  // how the value's line reads in the file
  } cases[] = {
      {"", {ValueType::Sz, sz_data("Kavlo Image File")}, "@=\"Kavlo Image File\""},
      {"quoted",
       {ValueType::Sz, sz_data(R"("C:\Tools\kavlo.exe" "%1")")},
       R"("quoted"="\"C:\\Tools\\kavlo.exe\" \"%1\"")"},
      {"unicode", {ValueType::Sz, sz_data("Ünïcødé 😀")}, "\"unicode\"=\"Ünïcødé 😀\""},
      {"empty", {ValueType::Sz, sz_data("")}, "\"empty\"=\"\""},
      {"two lines", {ValueType::Sz, sz_data("a\nb")}, "\"two lines\"=hex(1):61,00,0a,00,62,00,00,00"},
      {"no terminator", {ValueType::Sz, bytes({0x41, 0x00})}, "\"no terminator\"=hex(1):41,00"},
      {"odd", {ValueType::Sz, bytes({0x41, 0x00, 0x00})}, "\"odd\"=hex(1):41,00,00"},
      {"expand",
       {ValueType::ExpandSz, sz_data("%HOME%")},
       "\"expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00"},
      {"multi", {ValueType::MultiSz, multi_sz_data(multi)}, "\"multi\"=hex(7):66,00"},
      {"window_x", {ValueType::Dword, dword_data(static_cast<uint32_t>(-100))}, "\"window_x\"=dword:ffffff9c"},
      {"short dword", {ValueType::Dword, bytes({1, 2, 3})}, "\"short dword\"=hex(4):01,02,03"},
      {"big", {ValueType::DwordBigEndian, dword_big_endian_data(1024)}, "\"big\"=hex(5):00,00,04,00"},
      {"binary", {ValueType::Binary, bytes({0, 255, 16})}, "\"binary\"=hex:00,ff,10"},
      {"no data", {ValueType::Binary, {}}, "\"no data\"=hex:"},
      {"qword",
       {static_cast<ValueType>(11), bytes({1, 0, 0, 0, 0, 0, 0, 0})},
       "\"qword\"=hex(b):01,00,00,00,00,00,00,00"},
  };
  // All cases go into one key, so the file holds every line under a single section.
  const Key key = create("Software\\kavlo");
  for (const auto& c : cases) ASSERT_TRUE(set_value(key, c.name, c.value.type, c.value.data)) << c.name;

  const std::string text = file_text();
  // The parent Software gets a section of its own before Software\kavlo, and a blank line
  // separates sections.
  EXPECT_TRUE(
      text.starts_with("Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_CURRENT_USER\\Software]\n\n"
                       "[HKEY_CURRENT_USER\\Software\\kavlo]\n"));
  // -100 stored as uint32 is ffffff9c. A dword that is not four bytes falls back to hex(4), and
  // type 11, which has no name of its own, is written as hex(b).
  for (const auto& c : cases) {
    EXPECT_NE(text.find(std::string("\n") + c.written), std::string::npos) << c.written;
    const auto read = query_value(key, c.name);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(*read, c.value) << c.name;
  }
  // The multi-string bytes decode back into the same three strings, including non-ASCII text.
  EXPECT_EQ(multi_sz_texts(query_value(key, "multi")->data), multi);
}

// sz_text reads UTF-16LE and returns nullopt for data that has no UTF-8 form, rather than
// replacing bad units.
TEST(RegistryData, TextDecodingRefusesWhatHasNoUtf8Form) {
  EXPECT_EQ(sz_text(sz_data("abc")), "abc");
  EXPECT_EQ(sz_text(bytes({'a', 0, 0, 0, 0, 0})), "a");               // every trailing NUL goes
  EXPECT_EQ(sz_text(bytes({'a', 0, 0x3D, 0xD8, 0x00, 0xDE})), "a😀");  // surrogate pair
  EXPECT_EQ(sz_text(bytes({'a', 0, 'b'})), std::nullopt);             // odd length
  EXPECT_EQ(sz_text(bytes({0x3D, 0xD8, 'a', 0})), std::nullopt);      // unpaired high surrogate
  EXPECT_EQ(sz_text(bytes({0x00, 0xDE})), std::nullopt);              // lone low surrogate
  // A lone terminator is an empty list. In the second case, the double NUL after "b" ends the
  // list.
  EXPECT_EQ(multi_sz_texts(bytes({0, 0})), std::vector<std::string>{});
  EXPECT_EQ(multi_sz_texts(bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})), (std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(sz_data("a\xff"), bytes({'a', 0, 0xFD, 0xFF, 0, 0}));  // U+FFFD
  EXPECT_EQ(sz_data("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),       // é € 😀
            bytes({0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
}

// Each failing call gives the system's message text as its error.
TEST_F(RegistryTest, MissingKeysAndValuesGiveTheSystemsTexts) {
  EXPECT_EQ(open_key(Key::current_user(), "Software\\nothing").error(), kNotFound);
  const Key key = create("Software\\kavlo");
  EXPECT_EQ(query_value(key, "window_x").error(), kNotFound);
  EXPECT_EQ(delete_value(key, "window_x").error(), kNotFound);
  EXPECT_EQ(delete_tree(key, "nothing").error(), kNotFound);
  // An empty subkey path is refused for open_key, as is an empty part between two backslashes in
  // create_key.
  EXPECT_EQ(open_key(key, "").error(), "The parameter is incorrect.");
  EXPECT_EQ(create_key(key, "a\\\\b").error(), "The parameter is incorrect.");
  // A value name holding a line break is refused.
  EXPECT_EQ(set_value(key, "line\nbreak", ValueType::Sz, sz_data("")).error(), "The parameter is incorrect.");
}

// close_key marks the Key closed in place, and calls through it then fail with the invalid-handle
// text.
TEST_F(RegistryTest, HandlesOfClosedOrDeletedKeysAreRefused) {
  Key closed = create("Software\\kavlo");
  close_key(closed);
  EXPECT_FALSE(closed.is_open());
  EXPECT_EQ(query_value(closed, "x").error(), "The handle is invalid.");
  EXPECT_EQ(create_key(closed, "sub").error(), "The handle is invalid.");

  const Key gone = create("Software\\kavlo");
  // Deleting Software also removes the key that gone still refers to.
  ASSERT_TRUE(delete_tree(Key::current_user(), "Software"));
  const std::string deleted = "Illegal operation attempted on a registry key that has been marked for deletion.";
  EXPECT_EQ(set_value(gone, "x", ValueType::Dword, dword_data(1)).error(), deleted);
  EXPECT_EQ(query_value(gone, "x").error(), deleted);
  // A write through a deleted key's handle must not bring the key back.
  EXPECT_FALSE(open_key(Key::current_user(), "Software"));  // nothing was brought back
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  const Key key = create("Software\\Classes\\.JPG");
  // The second spelling opens the existing key, and its path keeps the spelling used at creation.
  const auto same = create_key(Key::current_user(), "SOFTWARE\\classes\\.jpg");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->path(), "Software\\Classes\\.JPG");
  ASSERT_TRUE(set_value(key, "OpenWith", ValueType::Sz, sz_data("one")));
  // Setting a value through another spelling of its name replaces the value. The file keeps the
  // first name spelling with the newest data.
  ASSERT_TRUE(set_value(*same, "openwith", ValueType::Sz, sz_data("two")));
  EXPECT_EQ(sz_text(query_value(key, "OPENWITH")->data), "two");
  EXPECT_NE(file_text().find("[HKEY_CURRENT_USER\\Software\\Classes\\.JPG]\n\"OpenWith\"=\"two\"\n"),
            std::string::npos);
  ASSERT_TRUE(delete_value(key, "OPENWITH"));
  ASSERT_TRUE(delete_tree(Key::current_user(), "software\\CLASSES"));
  EXPECT_FALSE(open_key(Key::current_user(), "Software\\Classes\\.jpg"));
}

// Siblings whose names begin with Kavlo must survive, so deletion matches whole key names, not
// prefixes.
TEST_F(RegistryTest, DeleteTreeTakesTheWholeSubtreeAndNothingBeside) {
  const Key classes = create("Software\\Classes");
  for (const char* path : {"Kavlo\\shell\\open\\command", "Kavlo.Image", "Kavlo Photo", "Kavlo2"})
    ASSERT_TRUE(create_key(classes, path));
  const Key deep = *open_key(classes, "Kavlo\\shell\\open\\command");
  ASSERT_TRUE(set_value(deep, "", ValueType::Sz, sz_data("cmd")));

  ASSERT_TRUE(delete_tree(classes, "Kavlo"));
  for (const char* gone : {"Kavlo", "Kavlo\\shell", "Kavlo\\shell\\open\\command"})
    EXPECT_EQ(open_key(classes, gone).error(), kNotFound) << gone;
  for (const char* kept : {"Kavlo.Image", "Kavlo Photo", "Kavlo2"}) EXPECT_TRUE(open_key(classes, kept)) << kept;
}

// A replaced file gets a new inode, so an unchanged st_ino shows that the equal writes did not
// rewrite the store.
TEST_F(RegistryTest, AChangeThatChangesNothingLeavesTheFileAlone) {
  const Key key = create("Software\\kavlo");
  ASSERT_TRUE(set_value(key, "x", ValueType::Dword, dword_data(7)));
  struct stat before {};
  ASSERT_EQ(stat(file().c_str(), &before), 0);
  EXPECT_TRUE(create_key(Key::current_user(), "Software\\kavlo"));
  EXPECT_TRUE(set_value(key, "x", ValueType::Dword, dword_data(7)));
  struct stat after {};
  ASSERT_EQ(stat(file().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// Writes are refused with the access-denied text when the folder cannot be written, while reads
// still work.
TEST_F(RegistryTest, AReadOnlyStoreRefusesChangesButStillReads) {
  const Key key = create("Software\\kavlo");
  ASSERT_TRUE(set_value(key, "x", ValueType::Dword, dword_data(7)));
  set_read_only(folder(), true);
  EXPECT_EQ(set_value(key, "x", ValueType::Dword, dword_data(8)).error(), "Access is denied.");
  EXPECT_EQ(create_key(key, "new").error(), "Access is denied.");
  EXPECT_EQ(query_value(key, "x")->data, dword_data(7));
  // Writable again, so the temporary folder can be removed.
  set_read_only(folder(), false);
}

// A forked child writes the value, so the parent can see it only through the store file.
TEST_F(RegistryTest, ValuesPersistForTheNextProcess) {
  const int status = in_child_process([] {
    auto key = create_key(Key::current_user(), "Software\\kavlo");
    return key && set_value(*key, "window_width", ValueType::Dword, dword_data(1024)) ? 0 : 1;
  });
  ASSERT_EQ(status, 0);
  const auto key = open_key(Key::current_user(), "Software\\kavlo");
  ASSERT_TRUE(key);
  EXPECT_EQ(query_value(*key, "window_width")->data, dword_data(1024));
}

// Two processes each write 100 dword values under their own key and 100 text values under the
// shared root key. The writes interleave, and none may overwrite the other process's.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 100;
  const auto writer = [](char tag) {
    return [tag] {
      for (int i = 0; i < kWrites; ++i) {
        auto key = create_key(Key::current_user(), std::string("Software\\") + tag);
        if (!key) return 1;
        const std::string name = std::string(1, tag) + std::to_string(i);
        if (!set_value(*key, name, ValueType::Dword, dword_data(i))) return 1;
        if (!set_value(Key::current_user(), name, ValueType::Sz, sz_data(name))) return 1;
      }
      return 0;
    };
  };
  // a is forked directly while b runs through in_child_process, so both children write at the same
  // time.
  const pid_t a = fork();
  if (a == 0) _exit(writer('a')());
  const int b_status = in_child_process(writer('b'));
  int a_status = 0;
  waitpid(a, &a_status, 0);
  ASSERT_EQ(b_status, 0);
  ASSERT_TRUE(WIFEXITED(a_status) && WEXITSTATUS(a_status) == 0);

  for (char tag : {'a', 'b'}) {
    const auto key = open_key(Key::current_user(), std::string("Software\\") + tag);
    ASSERT_TRUE(key);
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = std::string(1, tag) + std::to_string(i);
      const auto value = query_value(*key, name);
      ASSERT_TRUE(value) << name;
      EXPECT_EQ(value->data, dword_data(i)) << name;
      EXPECT_EQ(sz_text(query_value(Key::current_user(), name)->data), name);
    }
  }
  for (const auto& entry : fs::directory_iterator(folder()))  // no temporary file left behind
    EXPECT_TRUE(entry.path().filename() == "registry.reg" || entry.path().filename() == "registry.lock")
        << entry.path();
}

TEST_F(RegistryTest, DamagedFilesKeepWhatStillParses) {
  // Each case writes a damaged file, then checks which keys and values reading keeps and which it
  // drops.
  const struct {
    const char* what;
    // A file cut off inside a string keeps the complete values before it. In quoted text, only a
    // doubled backslash and a backslash before a quote are escapes; any other backslash stays as
    // written.
    std::string text;
    // Among bad lines, only e and f survive. d has nine hex digits, too many for a dword. A CR LF
    // ending is accepted, and f continues after a trailing backslash.
    std::vector<std::string> keys;                      // keys that must exist
    // Values count only below a well-formed HKEY_CURRENT_USER section. Values before any section,
    // under another root, under an empty path part, after an unclosed bracket or in a [-...]
    // deletion section are dropped.
    std::vector<std::pair<std::string, Value>> values;  // values of Software\k that must exist
  } cases[] = {
      {"empty", "", {}, {}},
      {"binary junk", std::string("\x00\xff\xfe[\x01\n\"\xc3", 8), {}, {}},
      {"no header",
       "[HKEY_CURRENT_USER\\Software\\k]\n\"a\"=dword:00000001\n",
       {"Software\\k"},
       {{"a", {ValueType::Dword, dword_data(1)}}}},
      {"cut off in a string",
       "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\k]\n"
       "\"a\"=\"whole\"\n\"b\"=\"cut",
       {"Software\\k"},
       {{"a", {ValueType::Sz, sz_data("whole")}}}},
      {"a lone backslash stands for itself",
       "[HKEY_CURRENT_USER\\Software\\k]\n\"a\"=\"C:\\Tools\\\\kavlo \\\"x\\\"\"\n",
       {"Software\\k"},
       {{"a", {ValueType::Sz, sz_data(R"(C:\Tools\kavlo "x")")}}}},
      {"bad lines among good",
       "[HKEY_CURRENT_USER\\Software\\k]\n\"a\"=dword:xyz\n\"b\"=hex:1,zz\n\"c\"=hex(2:00\n"
       "\"d\"=dword:123456789\nnonsense\n\"e\"=dword:2\r\n\"f\"=hex(7):61,00,\\\n  00,00,00,00\n",
       {"Software\\k"},
       {{"e", {ValueType::Dword, dword_data(2)}}, {"f", {ValueType::MultiSz, bytes({0x61, 0, 0, 0, 0, 0})}}}},
      {"values under a broken or foreign section are dropped",
       "\"lost\"=dword:1\n[HKEY_LOCAL_MACHINE\\Software\\k]\n\"hklm\"=dword:1\n"
       "[HKEY_CURRENT_USER\\Software\\\\k]\n\"empty part\"=dword:1\n"
       "[HKEY_CURRENT_USER\\Software\\k\n"
       "\"no bracket\"=dword:1\n[-HKEY_CURRENT_USER\\Software\\k]\n\"deleted\"=dword:1\n"
       "[HKEY_CURRENT_USER\\Software\\k]\n\"kept\"=dword:3\n",
       {"Software\\k"},
       {{"kept", {ValueType::Dword, dword_data(3)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c.text);
    for (const auto& path : c.keys) EXPECT_TRUE(open_key(Key::current_user(), path)) << path;
    if (const auto key = open_key(Key::current_user(), "Software\\k")) {
      // Each name from this list must be absent unless the case expects it among its values.
      for (const char* lost : {"lost", "hklm", "empty part", "no bracket", "deleted", "b", "a"}) {
        const bool expected =
            std::any_of(c.values.begin(), c.values.end(), [&](const auto& v) { return v.first == lost; });
        EXPECT_EQ(query_value(*key, lost).has_value(), expected) << lost;
      }
      for (const auto& [name, value] : c.values) {
        const auto read = query_value(*key, name);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(*read, value) << name;
      }
    }
    // The next change writes a clean store that keeps what parsed.
    const Key fresh = create("Software\\fresh");
    ASSERT_TRUE(set_value(fresh, "v", ValueType::Dword, dword_data(9)));
    EXPECT_TRUE(file_text().starts_with("Windows Registry Editor Version 5.00\n\n"));
    // Keys that parsed from the damaged file survive the rewrite.
    for (const auto& path : c.keys) EXPECT_TRUE(open_key(Key::current_user(), path)) << path;
  }
}

// The fixture's override is removed so the location comes from the environment, and both variables
// are restored at the end.
TEST_F(RegistryTest, TheStoreLivesUnderTheUsersConfigFolder) {
  set_store_folder(std::nullopt);
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";

  setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  EXPECT_EQ(store_file(), dir_.path() / "kavlo" / "registry.reg");
  // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used, the same as when the variable
  // is unset.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(store_file(), fs::path("/home/someone/.config/kavlo/registry.reg"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(store_file(), fs::path("/home/someone/.config/kavlo/registry.reg"));

  old_xdg ? setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

// Without the fixture: only the call made while the hook is installed reaches it, and after
// nullptr the call is dropped.
TEST(ShellNotify, GoesToTheInstalledHook) {
  std::vector<ShellNotification> seen;
  set_shell_notify_hook([&](const ShellNotification& n) { seen.push_back(n); });
  sh_change_notify(ShellEvent::AssociationsChanged, ShellItemForm::IdList, nullptr, nullptr);
  set_shell_notify_hook(nullptr);
  sh_change_notify(ShellEvent::AssociationsChanged, ShellItemForm::IdList, nullptr, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, ShellEvent::AssociationsChanged);
  EXPECT_EQ(seen[0].form, ShellItemForm::IdList);
}

}  // namespace
}  // namespace kavlo::registry
