#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "image_loader.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

struct PairCase {
  std::string a, b;
  bool expected;
};

std::string describe(const PairCase& c) { return "\"" + c.a + "\" vs \"" + c.b + "\""; }

TEST(PathsEqual, ComparesComponentsWithWindowsRules) {
  const PairCase cases[] = {
      {R"(C:/Photos/a.jpg)", R"(C:\Photos\a.jpg)", true},
      {R"(C:\Photos\.\a.jpg)", R"(C:\Photos\a.jpg)", true},
      {R"(C:\x\\\y\)", R"(C:\x\y)", true},
      {R"(c:\x)", R"(C:\x)", true},                       // drive letter ignores case
      {R"(C:\Photos\a.jpg)", R"(C:\photos\a.jpg)", false},  // other components do not
      {R"(C:x)", R"(C:\x)", false},                        // root separator counts
      {R"(\\?\C:\Photos\a.jpg)", R"(C:\Photos\a.jpg)", false},
      {R"(\\?\c:\x)", R"(\\?\C:\x)", true},
      {R"(\\?\C:\x/y)", R"(\\?\C:\x\y)", false},  // only "\" separates after "\\?\"
      {R"(\\?\C:\x\\y)", R"(\\?\C:\x\y)", true},
      {R"(\\?\UNC\server\share\a)", R"(\\server\share\a)", false},
      {R"(\\?\UNC\server\share\a)", R"(\\?\UNC\server\share\a)", true},
      {R"(\\server\share\x)", R"(//server/share/x)", true},
      {R"(\\Server\share\x)", R"(\\server\share\x)", false},  // server as written
      {R"(\\server\share)", R"(\\server\share\)", true},      // a share always has a root
      {R"(\\.\COM1)", R"(//./COM1)", true},
      {R"(\\.\pipe\x)", R"(\\?\pipe\x)", false},
      {R"(\\server)", R"(\server)", true},  // no share: no prefix, just a root
      {R"(.\a.jpg)", R"(a.jpg)", false},     // a leading "." of a relative path stays
      {R"(C:.\a.jpg)", R"(C:a.jpg)", false},
      {R"(a\.\b\.)", R"(a\b)", true},
      {R"(a\..\b)", R"(b)", false},
      {R"(a/)", R"(a)", true},
      {"/home/u/a.jpg", R"(\home\u\a.jpg)", true},
      {"", ".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.expected) << describe(c);
    EXPECT_EQ(paths_equal(c.b, c.a), c.expected) << describe(c);
    if (c.expected) {
      EXPECT_EQ(PathHash{}(c.a), PathHash{}(c.b)) << describe(c);
    }
  }
}

TEST(PathMap, FindsAKeyWrittenDifferently) {
  PathMap<int> rotations;
  rotations[R"(C:\Photos\a.jpg)"] = 90;
  rotations["c:/Photos//./a.jpg"] += 90;
  ASSERT_EQ(rotations.size(), 1u);
  EXPECT_EQ(rotations.at(R"(C:\Photos\a.jpg)"), 180);
  EXPECT_FALSE(rotations.contains(R"(C:\photos\a.jpg)"));

  PathSet in_flight{"/x/y.png"};
  EXPECT_TRUE(in_flight.contains(R"(\x\y.png)"));
}

TEST(NormalizePathString, DropsVerbatimPrefixAndTurnsSlashes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"//server/share/a.jpg", R"(\\server\share\a.jpg)"},
      {R"(\\?\UNC\server\share\a.jpg)", R"(UNC\server\share\a.jpg)"},
      {R"(\\?\C:\x/y)", R"(C:\x\y)"},
      {"//?/C:/x", R"(\\?\C:\x)"},  // only a literal "\\?\" is a verbatim prefix
      {"C:/Photos/./../A//b/", R"(C:\Photos\.\..\A\\b\)"},
      {"a\xff" "b.jpg", "a\xEF\xBF\xBD" "b.jpg"},
      {"\xC3\xA9/", "\xC3\xA9\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path_string(c.in).native(), c.out) << c.in;
}

TEST(SameFile, MatchesByTextWhenNothingExists) {
  const PairCase cases[] = {
      {R"(C:\Photos\IMG_1.JPG)", "c:/photos/img_1.jpg", true},
      {R"(\\?\C:\Photos\a.jpg)", R"(C:\Photos\a.jpg)", true},
      {R"(C:\Photos\..\Photos\a.jpg)", R"(C:\Photos\a.jpg)", false},
      {"a.jpg", R"(C:\Photos\A.JPG)", true},
      {"a.jpg", R"(D:\Other\a.jpg)", true},
      {R"(.\a.jpg)", R"(C:\Photos\A.JPG)", true},
      {R"(.\a.jpg)", R"(D:\Other\a.jpg)", true},
      {R"(C:\Photos\.\a.jpg)", R"(c:\photos\A.jpg)", true},  // parent without its "."
      {R"(C:\A\x.jpg)", R"(C:\B\x.jpg)", false},
      {R"(photos\a.jpg)", R"(C:\Photos\a.jpg)", false},
      {R"(C:\A\..)", R"(C:\B\..)", false},  // ".." is not a file name
      {"C:\\P\\\xC3\x89.jpg", "C:\\P\\\xC3\xA9.jpg", false},  // É and é: not ASCII case
      {"b.jpg", "C:\\x\\b.jpg", true},
      {"\xff.jpg", "C:\\x\\\xff.jpg", false},  // a name that is not UTF-8 never matches by name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.expected) << describe(c);
    EXPECT_EQ(same_file(c.b, c.a), c.expected) << describe(c);
  }
}

TEST(SameFile, ExistingFilesMatchThroughTheFileSystem) {
  TempDir dir;
  const fs::path photos = dir.path() / "Photos";
  fs::create_directories(photos);
  fs::create_directories(dir.path() / "Other");
  std::ofstream(photos / "a.jpg") << "a";
  std::ofstream(dir.path() / "Other" / "a.jpg") << "b";
  std::ofstream(photos / "\xC3\x89.jpg") << "c";
  fs::create_symlink(photos / "a.jpg", dir.path() / "link.jpg");
  fs::create_symlink(photos / "\xC3\x89.jpg", photos / "\xC3\xA9.jpg");

  const fs::path a = photos / "a.jpg";
  const PairCase cases[] = {
      {(dir.path() / "Photos/../Photos/a.jpg").string(), a.string(), true},
      {(dir.path() / "link.jpg").string(), a.string(), true},
      // the key form holds "\" separators and still reaches the file
      {normalize_path_string(dir.path() / "link.jpg").string(), a.string(), true},
      {(dir.path() / "Other/a.jpg").string(), a.string(), false},
      {(photos / "\xC3\x89.jpg").string(), (photos / "\xC3\xA9.jpg").string(), true},
      {(dir.path() / "Other/../Photos/b.jpg").string(), (photos / "b.jpg").string(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.expected) << describe(c);
    EXPECT_EQ(same_file(c.b, c.a), c.expected) << describe(c);
  }
}

}  // namespace
}  // namespace kavlo
