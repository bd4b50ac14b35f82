/*
 * Tests the path identity helpers. paths_equal and normalize_path_string judge paths by their text
 * alone: they merge repeated separators, "." parts and trailing slashes, and keep case,
 * backslashes, ".." and raw bytes as they are. same_file also consults the file system, so
 * symbolic and hard links to one file match. The shared table kPathPairs drives several checks at
 * once: symmetry, agreement between equality and the normalized key, normalization keeping the
 * named path, and equal hashes for equal pairs. PathMap is expected to merge spellings of one path
 * into one entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "path_identity.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

// One comparison: two path texts and whether the function under test should treat them as one
// path. Each loop checks both argument orders.
struct PairCase {
  std::string a, b;
  bool expected;
};

// Quotes both texts, so a failure message shows empty strings and trailing slashes plainly, e.g.
// "" vs ".".
std::string describe(const PairCase& c) { return "\"" + c.a + "\" vs \"" + c.b + "\""; }

// Spellings of one path, and texts that are other files on this file system.
const PairCase kPathPairs[] = {
    {"/p/a.jpg", "/p//./a.jpg", true},
    {"/p/a.jpg", "/p/a.jpg/", true},
    {"//p/a.jpg", "/p/a.jpg", true},
    {"./a.jpg", "a.jpg", true},
    {"a/./b/.", "a/b", true},
    {"", ".", true},
    {"/", "//", true},
    {"/p/a.jpg", "/p/A.jpg", false},       // letter case counts
    {"/p/a\\b.jpg", "/p/a/b.jpg", false},  // "\" is part of a name
    {"\\p\\a.jpg", "/p/a.jpg", false},
    {"C:/x", "c:/x", false},                 // "C:" is a folder name like any other
    {R"(\\?\/p/a.jpg)", "/p/a.jpg", false},  // so is "\\?\"
    {"a/../b", "b", false},                  // ".." may cross a symbolic link
    {"/a", "a", false},
    {"/p/a\xff.jpg", "/p/a\xfe.jpg", false},  // bytes that are no UTF-8 still tell files apart
    {"/p/a\xff.jpg", "/p/a\xEF\xBF\xBD.jpg", false},
};

// Every pair runs in both orders, because equality must be symmetric whichever text comes first.
TEST(PathsEqual, OnlySpellingsOfOnePathAreEqual) {
  for (const auto& c : kPathPairs) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.expected) << describe(c);
    EXPECT_EQ(paths_equal(c.b, c.a), c.expected) << describe(c);
    // The key form is shared exactly by equal paths, and the hash follows equality.
    EXPECT_EQ(normalize_path_string(c.a) == normalize_path_string(c.b), c.expected) << describe(c);
    // Normalizing must not change which path a text names, so the key form still compares equal to
    // its source.
    EXPECT_TRUE(paths_equal(normalize_path_string(c.a), c.a)) << c.a;
    // Only equal pairs constrain the hash. Unequal pairs may still collide, so no difference of
    // hashes is asserted.
    if (c.expected) {
      EXPECT_EQ(PathHash{}(c.a), PathHash{}(c.b)) << describe(c);
    }
  }
}

// The second spelling reaches the entry made by the first, so += turns 90 into 180. The five
// insertions leave four keys, because case and backslash make different names.
TEST(PathMap, KeepsFilesThatDifferOnlyInCaseOrBackslashApart) {
  PathMap<int> rotations;
  rotations["/p/a.jpg"] = 90;
  rotations["/p//./a.jpg"] += 90;
  rotations["/p/A.jpg"] = 270;
  rotations["/p/a\\b.jpg"] = 1;
  rotations["/p/a/b.jpg"] = 2;
  ASSERT_EQ(rotations.size(), 4u);
  EXPECT_EQ(rotations.at("/p/a.jpg"), 180);
  EXPECT_EQ(rotations.at("/p/A.jpg"), 270);
  EXPECT_EQ(rotations.at("/p/a\\b.jpg"), 1);
  EXPECT_EQ(rotations.at("/p/a/b.jpg"), 2);
}

// Where the output equals the input, the code shows what normalization keeps as written: "..",
// backslashes, a "\\?\" prefix and bytes that are not UTF-8.
TEST(NormalizePathString, TidiesOnlyWhatNamesNothing) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/p//./a.jpg/", "/p/a.jpg"},
      {"./a.jpg", "a.jpg"},
      {"//", "/"},
      {"", "."},
      {"p/../A\\b.jpg", "p/../A\\b.jpg"},
      {R"(\\?\C:\x/y)", R"(\\?\C:\x/y)"},
      {"a\xff"
       "b.jpg",
       "a\xff"
       "b.jpg"},
  };
  // .native() compares the exact stored text, so a path comparison cannot hide an untidied
  // spelling.
  for (const auto& c : cases) EXPECT_EQ(normalize_path_string(c.in).native(), c.out) << c.in;
}

// None of these paths exist. same_file can only compare spellings, after relative ones are taken
// against the working folder.
TEST(SameFile, PathsOfNothingMatchOnlyAsOnePath) {
  // The working folder is read once so that each relative text can be paired with its absolute
  // spelling.
  const std::string cwd = fs::current_path().string();
  const PairCase cases[] = {
      {"a.jpg", cwd + "/a.jpg", true},  // relative to the working folder
      {"./sub/../a.jpg", cwd + "/sub/../a.jpg", true},
      {"a.jpg", "/nowhere/a.jpg", false},
      {"/nowhere/a.jpg", "/nowhere/A.JPG", false},
      {"/nowhere/a\\b.jpg", "/nowhere/a/b.jpg", false},
      {"/nowhere/sub/../a.jpg", "/nowhere/a.jpg", false},  // nothing to resolve the ".." with
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.expected) << describe(c);
    EXPECT_EQ(same_file(c.b, c.a), c.expected) << describe(c);
  }
}

// Builds files that differ only by case, by a backslash inside a name, or by folder, plus a folder
// symlink, a file symlink and a hard link to photos/a.jpg.
TEST(SameFile, ExistingFilesMatchWhenTheFileSystemSaysTheyAreOne) {
  TempDir dir;
  const fs::path photos = dir.path() / "Photos";
  fs::create_directories(photos / "a");
  fs::create_directories(dir.path() / "Other");
  write_file(photos / "a.jpg", "lower");
  write_file(photos / "A.jpg", "upper");
  write_file(photos / "a\\b.jpg", "backslash");
  write_file(photos / "a" / "b.jpg", "in a folder");
  write_file(dir.path() / "Other" / "a.jpg", "elsewhere");
  // linked points at the Photos folder, so linked/a.jpg reaches a through the link, while
  // linked/A.jpg reaches the separate upper-case file.
  fs::create_directory_symlink(photos, dir.path() / "linked");
  fs::create_symlink(photos / "a.jpg", dir.path() / "link.jpg");
  // A hard link has no target to follow. Only the file system's identity of the file can match
  // hard.jpg with a.
  fs::create_hard_link(photos / "a.jpg", dir.path() / "hard.jpg");

  const fs::path a = photos / "a.jpg";
  // Here ".." is resolved against real folders, so Photos/../Photos/a.jpg is a. The relative case
  // is a spelled from the current working folder.
  const PairCase cases[] = {
      {(photos / "A.jpg").string(), a.string(), false},
      {(photos / "a\\b.jpg").string(), (photos / "a" / "b.jpg").string(), false},
      {(dir.path() / "Other/a.jpg").string(), a.string(), false},
      {(dir.path() / "Photos/../Photos/a.jpg").string(), a.string(), true},
      {fs::relative(a, fs::current_path()).string(), a.string(), true},
      {(dir.path() / "linked/a.jpg").string(), a.string(), true},
      {(dir.path() / "linked/A.jpg").string(), a.string(), false},
      {(dir.path() / "link.jpg").string(), a.string(), true},
      {(dir.path() / "hard.jpg").string(), a.string(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.expected) << describe(c);
    EXPECT_EQ(same_file(c.b, c.a), c.expected) << describe(c);
  }
}

}  // namespace
}  // namespace kavlo
