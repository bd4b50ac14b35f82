/*
 * Tests the app's pure helpers: picking the start path from command-line arguments, the order of
 * neighbours to prefetch, telling videos by extension, the set of starred file names and the
 * starred-only list, and the sort-mode cycle. Each test mostly runs a table of cases through one
 * function and compares results, with SCOPED_TRACE or a streamed message naming the failing case.
 * The start-path tests use real files in a TempDir, because a candidate is only taken if it exists
 * on disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Arguments after the first are cleaned of surrounding quotes and a trailing backslash-quote.
// Arguments starting with a hyphen, empty ones and ones that are only quotes are skipped, and the
// first candidate that exists wins. args[0], the program path, is never a candidate.
TEST(ChooseStartPath, TakesFirstExistingCandidateAfterCleanUp) {
  TempDir dir;
  const fs::path folder = dir.path() / "photos";
  fs::create_directory(folder);
  const fs::path file = folder / "a.jpg";
  std::ofstream(file) << "x";
  const std::string f = file.string(), d = folder.string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"no arguments", {"kavlo"}, std::nullopt},
      {"folder followed by backslash and quote", {"kavlo", d + "\\\""}, folder},
      {"quoted file", {"kavlo", "\"\"" + f + "\""}, file},
      {"hyphen argument passed over", {"kavlo", "-" + f, d}, folder},
      {"first file missing, second used", {"kavlo", d + "/missing.jpg", f}, file},
      {"only quotes and empty passed over", {"kavlo", "\"\"\"", "", f}, file},
      {"nothing exists", {"kavlo", d + "/nope", "--Register"}, std::nullopt},
      {"program path itself is not a candidate", {f}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_start_path(c.args), c.expected);
  }
}

// A relative argument comes back exactly as given, not made absolute. Because EXPECT_EQ does not
// stop the test, the old working directory is restored even when the check fails.
TEST(ChooseStartPath, RelativePathStaysRelative) {
  TempDir dir;
  std::ofstream(dir.path() / "b.png") << "x";
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(choose_start_path({"kavlo", "b.png"}), fs::path("b.png"));
  fs::current_path(old);
}

// Indices alternate one ahead, one behind, two ahead and two behind, wrapping modulo n and
// dropping repeats and i itself. An i of 12 with n of 10 acts as 2 and gives 3, 1, 4, 0; with n of
// 2 the step behind wraps to 1 again, so only {1} is left.
TEST(PrefetchOrder, NeighboursInOrderWithoutRepeats) {
  struct Case {
    std::size_t i, n;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {0, 10, {1, 9, 2, 8}}, {0, 2, {1}}, {1, 3, {2, 0}}, {0, 1, {}}, {0, 0, {}}, {12, 10, {3, 1, 4, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << " of " << c.n);
    EXPECT_EQ(prefetch_order(c.i, c.n), c.expected);
  }
}

// Only the .mp4 and .mov extensions match, in any case. ".mp4" alone is a file name with no
// extension, and a trailing slash leaves no file name, so neither is a video.
TEST(IsVideo, DecidedByExtensionAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"/a/clip.mp4", true}, {"/a/CLIP.MOV", true}, {"/a/x.Mp4", true},  {"/a/clip.mp4.jpg", false},
      {"/a/.mp4", false},    {"/a/mp4", false},     {"/a/x.m4v", false}, {"/a/", false},
      {"/a/..", false},      {"/a/b.mov/", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_video(path), expected) << path;
  // Only the extension has to be text, as for the decoders, which then grab its first frame.
  EXPECT_TRUE(is_video(fs::path("/a/\xff.mp4")));
  EXPECT_FALSE(is_video(fs::path("/a/clip.\xffmp4")));
}

// Only the file name is compared, with case and backslashes kept, so "a\b.jpg" does not match file
// b.jpg in folder a. Removing a name that is not there changes nothing, and a name that cannot be
// stored as text is not added.
TEST(StarredNames, MatchExactNamesOnly) {
  StarredNames names{"A.jpg"};
  EXPECT_TRUE(is_starred(names, "/p/A.jpg"));
  EXPECT_FALSE(is_starred(names, "/p/a.jpg"));  // another file
  EXPECT_FALSE(is_starred(names, "/p/b.jpg"));
  EXPECT_FALSE(is_starred(names, "/p/"));

  names = {"img.jpg"};
  set_starred(names, "/p/IMG.JPG", true);
  EXPECT_EQ(names, (StarredNames{"IMG.JPG", "img.jpg"}));
  set_starred(names, "/p/Img.jpg", false);  // was never starred
  EXPECT_EQ(names, (StarredNames{"IMG.JPG", "img.jpg"}));
  set_starred(names, "/p/img.jpg", false);
  EXPECT_EQ(names, StarredNames{"IMG.JPG"});

  names.clear();
  set_starred(names, fs::path("/p/\xff.jpg"), true);  // cannot be starred
  EXPECT_TRUE(names.empty());
  names = {"a\\b.jpg"};
  EXPECT_FALSE(is_starred(names, "/p/a/b.jpg"));
  EXPECT_TRUE(is_starred(names, "/p/a\\b.jpg"));
}

TEST(FilterStarredEntries, SubsetKeepsOrderAndPicksNearest) {
  const std::vector<fs::path> list = {"/p/0.jpg", "/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg"};
  const StarredNames names{"1.jpg", "3.jpg"};
  struct Case {
    const char* name;
    std::optional<fs::path> current;
    std::size_t expected;
  };
  const Case cases[] = {
      {"tie goes to the earlier", fs::path("/p/2.jpg"), 0},
      {"nearest later one", fs::path("/p/4.jpg"), 1},
      {"current itself", fs::path("/p/3.jpg"), 1},
      {"another file's name counts as position 0", fs::path("/p/3.JPG"), 0},
      {"no current counts as position 0", std::nullopt, 0},
      {"unknown current counts as position 0", fs::path("/p/9.jpg"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [subset, index] = filter_starred_entries(list, names, c.current);
    EXPECT_EQ(subset, (std::vector<fs::path>{"/p/1.jpg", "/p/3.jpg"}));
    EXPECT_EQ(index, c.expected);
  }
  const auto [empty, index] = filter_starred_entries(list, {}, fs::path("/p/2.jpg"));
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(index, 0u);
}

// Each step turns the flag on, or else moves to the other sort key with the flag off, so four
// steps go back to the start.
TEST(SortCycle, GoesThroughAllFourModes) {
  auto step = std::pair{SortBy::Filename, false};
  const std::pair<SortBy, bool> expected[] = {
      {SortBy::Filename, true}, {SortBy::CreationDate, false}, {SortBy::CreationDate, true}, {SortBy::Filename, false}};
  for (const auto& e : expected) {
    step = next_sort_in_cycle(step.first, step.second);
    EXPECT_EQ(step, e);
  }
}

}  // namespace
}  // namespace kavlo
