/*
 * Tests the folder listing and its helpers. These are the natural_cmp name ordering, sort_files by
 * name or creation time, scan_folder's filtering and skipping of unreadable entries,
 * index_of_file's path matching, and the two scanner workers that send a ScanResult over a channel
 * and ask for one repaint. Name-only tests build paths that need not exist. Tests that read the
 * disk make real files, links and pipes in a TempDir. The names_of and paths_in helpers turn
 * results into plain name vectors, so whole orderings compare in one assertion.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <thread>

#include "folder_scan.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

// Only the file's existence and its timestamps matter to the tests, so one byte of content is
// enough.
void touch(const fs::path& path) { write_file(path, "x"); }

// Keeps only the last component, so results from any folder compare against bare names in their
// order.
std::vector<std::string> names_of(const std::vector<fs::path>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  return names;
}

// Joins each name to the folder in the given order. Sorting by name needs no real files, so the
// folder may be absent.
std::vector<fs::path> paths_in(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<fs::path> paths;
  for (const auto& n : names) paths.push_back(folder / n);
  return paths;
}

// ---- natural order ----

const std::vector<std::vector<std::string>> kAscendingRows = {
    {"img 1.jpg", "img-1.jpg", "img.jpg", "img1.jpg", "img1.png", "img1a.jpg", "img2.jpg", "img10.jpg", "img_1.jpg"},
    {"a9b99.jpg", "a10b2.jpg", "a10b10.jpg"},
    {"apfel.jpg", "b.jpg", "zebra.jpg", "\xC3\x84pfel.jpg"},  // Äpfel after every ASCII letter
    {"photo", "photo1"},
    {"a\xFE", "a\xFF"},  // bytes that are no UTF-8 compare as themselves
};

// Each pair is checked both ways, so a row tests that the order is strict and antisymmetric. Rows
// are independent: no order between rows is asserted.
TEST(NaturalCmp, RowsAreInAscendingOrder) {
  for (const auto& row : kAscendingRows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      for (std::size_t j = i + 1; j < row.size(); ++j) {
        EXPECT_TRUE(std::is_lt(natural_cmp(row[i], row[j]))) << row[i] << " < " << row[j];
        EXPECT_TRUE(std::is_gt(natural_cmp(row[j], row[i]))) << row[j] << " > " << row[i];
      }
    }
  }
}

TEST(NaturalCmp, EquivalentPairs) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"IMG1.jpg", "img1.jpg"},
      {"img1.jpg", "img01.jpg"},
      {"99999999999999999999.jpg", "18446744073709551615.jpg"},  // both saturate
      {"a007b", "a7b"},
      {"\xC3\x84pfel", "\xC3\xA4pfel"},          // Ä and ä
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ and σα: a lone capital sigma is not final
      {"", ""},
  };
  // Equivalence must hold in both directions, so each pair is compared twice.
  for (const auto& [a, b] : pairs) {
    EXPECT_TRUE(std::is_eq(natural_cmp(a, b))) << a << " vs " << b;
    EXPECT_TRUE(std::is_eq(natural_cmp(b, a))) << b << " vs " << a;
  }
}

TEST(NaturalCmp, DottedCapitalIMapsToTwoCharacters) {
  // U+0130 lower-cases to "i" + U+0307, so it sorts right after a plain "i".
  EXPECT_TRUE(std::is_gt(natural_cmp("\xC4\xB0", "i")));
  // After lower-casing, the first character is the plain "i", which already falls before "j".
  EXPECT_TRUE(std::is_lt(natural_cmp("\xC4\xB0", "j")));
  EXPECT_TRUE(std::is_lt(natural_cmp("\xC4\xB0", "\xC3\xAC")));  // ì: one character, greater
}

// ---- sorting by name ----

TEST(SortFiles, ByNameGivesTheTableOrderInBothDirections) {
  // The first row mixes a space, a hyphen, an underscore, no digit, a leading zero-free number, a
  // different extension and a letter suffix.
  const auto& row = kAscendingRows[0];
  auto files = paths_in("/photos", row);
  // A fixed seed gives an input order that is scrambled but the same on every run.
  std::shuffle(files.begin(), files.end(), std::mt19937(7));
  sort_files(files, SortBy::Filename, false);
  EXPECT_EQ(names_of(files), row);

  // The row has no equivalent names, so descending is exactly the reversed table.
  sort_files(files, SortBy::Filename, true);
  EXPECT_EQ(names_of(files), std::vector<std::string>(row.rbegin(), row.rend()));
}

// IMG1.jpg, img1.jpg and img01.jpg compare equal and keep their input order in both directions.
// Descending is therefore not a plain reversal: the equal group moves ahead of b.jpg but stays
// IMG1, img1, img01.
TEST(SortFiles, EquivalentNamesKeepTheirOrderInBothDirections) {
  for (const bool descending : {false, true}) {
    auto files = paths_in("/p", {"IMG1.jpg", "b.jpg", "img1.jpg", "img01.jpg"});
    sort_files(files, SortBy::Filename, descending);
    const std::vector<std::string> ascending = {"b.jpg", "IMG1.jpg", "img1.jpg", "img01.jpg"};
    const std::vector<std::string> reversed = {"IMG1.jpg", "img1.jpg", "img01.jpg", "b.jpg"};
    EXPECT_EQ(names_of(files), descending ? reversed : ascending);
  }
}

// ---- sorting by creation time ----

TEST(SortFiles, ByCreationTimeThenNameThenReversed) {
  TempDir dir;
  touch(dir.path() / "z_old.jpg");
  // The pause lets the second file get a later creation time than the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
  touch(dir.path() / "m_new.jpg");
  // Hard links share one inode and so one creation time.
  fs::create_hard_link(dir.path() / "m_new.jpg", dir.path() / "c_new.jpg");
  fs::create_hard_link(dir.path() / "m_new.jpg", dir.path() / "x_new.jpg");

  // missing.jpg does not exist and has no creation time; c, m and x share one time.
  auto files = paths_in(dir.path(), {"x_new.jpg", "m_new.jpg", "missing.jpg", "z_old.jpg", "c_new.jpg"});
  sort_files(files, SortBy::CreationDate, false);
  // The file with no time comes first, then the older file. The three equal times are ordered by
  // name: c, m, x.
  EXPECT_EQ(names_of(files),
            (std::vector<std::string>{"missing.jpg", "z_old.jpg", "c_new.jpg", "m_new.jpg", "x_new.jpg"}));
  // Descending reverses everything, including the name tie-break (x, m, c), and puts the timeless
  // file last.
  sort_files(files, SortBy::CreationDate, true);
  EXPECT_EQ(names_of(files),
            (std::vector<std::string>{"x_new.jpg", "m_new.jpg", "c_new.jpg", "z_old.jpg", "missing.jpg"}));
}

// ---- listing ----

TEST(ScanFolder, ListsOnlyFilesWithTheNineteenExtensions) {
  TempDir dir;
  // Extensions in mixed case are all listed. "t..jpg" and ".hidden.png" show that a doubled dot
  // and a leading dot still count as having an extension.
  const std::vector<std::string> listed = {"a.JPG",  "b.jpeg", "c.png",  "d.GIF", "e.webp", "f.bmp",  "g.tif",
                                           "h.TIFF", "i.ico",  "j.tga",  "k.qoi", "l.hdr",  "m.exr",  "n.pnm",
                                           "o.heic", "p.HEIF", "q.avif", "r.mp4", "s.Mov",  "t..jpg", ".hidden.png"};
  for (const auto& name : listed) touch(dir.path() / name);
  // None of these is listed: a name that is only ".jpg", a trailing ".bak", no dot, an empty
  // extension, the unlisted "jpe" and a name whose bytes are not UTF-8.
  for (const auto* name : {"c.txt", ".jpg", "d.jpg.bak", "noext", "x.", "y.jpe", "\xFF.jpg"}) touch(dir.path() / name);
  // A folder, a link to it, a dangling link, a pipe, a link to the pipe and a link to a device all
  // carry a picture extension, and none of them may be listed.
  fs::create_directory(dir.path() / "e.jpg");
  fs::create_symlink(dir.path() / "e.jpg", dir.path() / "g.jpg");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "h.jpg");
  ASSERT_EQ(mkfifo((dir.path() / "pipe.jpg").c_str(), 0644), 0);  // reading it would block
  fs::create_symlink(dir.path() / "pipe.jpg", dir.path() / "i.jpg");
  fs::create_symlink("/dev/null", dir.path() / "j.jpg");
  // A link to a picture is the picture to every other program: listed under its own name.
  fs::create_symlink(dir.path() / "a.JPG", dir.path() / "f.jpg");
  // The relative target is resolved against the link's own folder.
  fs::create_symlink("b.jpeg", dir.path() / "link_to_b.jpeg");

  const auto files = scan_folder(dir.path(), SortBy::Filename, false);
  auto expected = listed;
  expected.insert(expected.end(), {"f.jpg", "link_to_b.jpeg"});
  // The expectation is sorted with the same comparator that a Filename scan uses.
  std::ranges::sort(expected, [](const std::string& a, const std::string& b) { return natural_cmp(a, b) < 0; });
  EXPECT_EQ(names_of(files), expected);
  // Links keep the scanned folder as their parent, so they are not replaced by their targets'
  // paths.
  for (const auto& f : files) EXPECT_EQ(f.parent_path(), dir.path());
}

TEST(ScanFolder, EntriesThatCannotBeReadAreSkippedAndTheListingGoesOn) {
  // Links whose target cannot be looked up: loops (ELOOP), one through a file taken for a folder
  // (ENOTDIR) and targets gone since they were made (ENOENT). Root reads past permissions, these
  // fail for everybody. Spread among good files, so that whatever order the system lists them in,
  // unreadable entries come before good ones.
  TempDir dir;
  std::vector<std::string> good;
  // Forty of each kind, interleaved, so unreadable entries are likely to come before good ones in
  // the directory order.
  for (int k = 0; k < 40; ++k) {
    const std::string n = std::to_string(k);
    good.push_back("good" + n + ".jpg");
    touch(dir.path() / good.back());
    // The link points at itself, which gives ELOOP.
    fs::create_symlink("loop" + n + ".jpg", dir.path() / ("loop" + n + ".jpg"));
    // This treats goodN.jpg as a folder, which gives ENOTDIR.
    fs::create_symlink(good.back() + "/x.jpg", dir.path() / ("notdir" + n + ".jpg"));
    touch(dir.path() / ("target" + n + ".png"));
    fs::create_symlink("target" + n + ".png", dir.path() / ("gone" + n + ".jpg"));
    // Removing the target after the link is made leaves the link dangling, which gives ENOENT.
    fs::remove(dir.path() / ("target" + n + ".png"));
  }
  const auto files = scan_folder(dir.path(), SortBy::Filename, false);
  std::ranges::sort(good, [](const std::string& a, const std::string& b) { return natural_cmp(a, b) < 0; });
  EXPECT_EQ(names_of(files), good);
}

// An absent path and a regular file given as the folder both give an empty list, whatever the sort
// key or direction.
TEST(ScanFolder, MissingOrUnlistableFolderGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(scan_folder(dir.path() / "absent", SortBy::Filename, false).empty());
  touch(dir.path() / "file.jpg");
  EXPECT_TRUE(scan_folder(dir.path() / "file.jpg", SortBy::CreationDate, true).empty());
}

// ---- finding a file ----

TEST(IndexOfFile, FindsTheSameNameInTheSameFolder) {
  TempDir dir;
  const fs::path pics = dir.path() / "pics";
  fs::create_directories(pics / "a");
  fs::create_directories(dir.path() / "other");
  // A link to the pics folder, so a path can reach the same folder under another name.
  fs::create_directory_symlink(pics, dir.path() / "linked");
  const std::vector<fs::path> files = {pics / "a.jpg",        pics / "A.jpg",    pics / "B.png",
                                       pics / "\xC3\x84.jpg", pics / "a\\b.jpg", pics / "b.png"};
  for (const auto& f : files) touch(f);
  touch(pics / "a" / "b.png");
  touch(dir.path() / "other" / "a.jpg");
  // Matching compares the folder after resolving "." and links, and compares the file name byte
  // for byte. Case is not folded, so b.PNG fails, and Ä is not matched to ä, unlike natural_cmp. A
  // backslash is an ordinary name byte. A relative path resolves against the working folder.
  const std::vector<std::pair<fs::path, std::optional<std::size_t>>> cases = {
      {pics / "A.jpg", 1},  // letter case counts
      {pics / "." / "a.jpg", 0},
      {dir.path() / "linked" / "A.jpg", 1},            // the folder reached through a link
      {dir.path() / "other" / "a.jpg", std::nullopt},  // same name, another folder
      {pics / "a" / "b.png", std::nullopt},
      {pics / "b.PNG", std::nullopt},
      {pics / "\xC3\xA4.jpg", std::nullopt},
      {pics / "a\\b.jpg", 4},
      {fs::relative(pics / "b.png", fs::current_path()), 5},
      {"b.png", std::nullopt},  // in the working folder
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(index_of_file(files, path), expected) << path;
  // An empty list gives no index.
  EXPECT_EQ(index_of_file({}, pics / "a.jpg"), std::nullopt);
}

TEST(IndexOfFile, PathWithoutUsableNameIsMatchedAsAFile) {
  const std::vector<fs::path> files = {"/pics/a.jpg", "/pics/\xFF.jpg"};
  // The same name is found when its folder matches and not found in another folder.
  EXPECT_EQ(index_of_file(files, "/pics/\xFF.jpg"), 1);
  EXPECT_EQ(index_of_file(files, "/other/\xFF.jpg"), std::nullopt);
}

// ---- scanner bodies ----

struct Scan {
  // Empty when the worker sent nothing. repaints counts the frames asked of the context.
  std::optional<ScanResult> result;
  uint64_t repaints = 0;
};

// The worker is called directly on this thread, so its result is already queued when try_recv
// runs. Generation 42 is arbitrary and lets tests check that it is passed through.
Scan run_folder_scan(const fs::path& folder, std::optional<uint64_t> last_index,
                     std::optional<std::string> last_opened_file, SortBy sort_by = SortBy::Filename,
                     bool descending = false) {
  auto ctx = std::make_shared<ShellContext>();
  auto [tx, rx] = make_channel<ScanResult>();
  scan_folder_worker(std::move(tx), folder, last_index, std::move(last_opened_file), ctx, 42, sort_by, descending);
  return {rx.try_recv(), ctx->repaint_requests()};
}

Scan run_file_scan(const fs::path& folder, const fs::path& file) {
  auto ctx = std::make_shared<ShellContext>();
  auto [tx, rx] = make_channel<ScanResult>();
  // Generation 7 differs from the folder scanner's 42 for the same reason.
  scan_folder_for_file_worker(std::move(tx), folder, file, ctx, 7, SortBy::Filename, false);
  return {rx.try_recv(), ctx->repaint_requests()};
}

TEST(FolderScanner, MissingFolderSendsAnEmptyResult) {
  TempDir dir;
  // A saved index and name are given, yet an empty listing still selects 0.
  const auto scan = run_folder_scan(dir.path() / "absent", 3, "a.jpg");
  ASSERT_TRUE(scan.result);
  EXPECT_TRUE(scan.result->files.empty());
  EXPECT_EQ(scan.result->selected, 0u);
  EXPECT_EQ(scan.result->folder, dir.path() / "absent");
  EXPECT_EQ(scan.result->generation, 42u);
  EXPECT_FALSE(scan.result->db);
  // Exactly one repaint is requested, even when nothing is found.
  EXPECT_EQ(scan.repaints, 1u);
}

TEST(FolderScanner, ChoosesTheFileToShow) {
  TempDir dir;
  for (int k = 0; k < 10; ++k) touch(dir.path() / ("img" + std::to_string(k) + ".jpg"));
  struct Case {
    std::optional<uint64_t> last_index;
    std::optional<std::string> last_opened;
    std::size_t selected;
  };
  // A saved index past the end is clamped to the last file, 40 becoming 9 for ten files. A saved
  // name that matches exactly overrides the index. A name differing only in case does not match,
  // so the index 2 applies.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 0},  // no settings
      {40, "gone.jpg", 9},              // saved index past the end
      {2, std::nullopt, 2},
      {2, "img7.jpg", 7},  // the saved name wins
      {2, "IMG7.JPG", 2},  // another file's name
      {std::nullopt, "img5.jpg", 5},
  };
  for (const auto& c : cases) {
    const auto scan = run_folder_scan(dir.path(), c.last_index, c.last_opened);
    ASSERT_TRUE(scan.result);
    EXPECT_EQ(scan.result->files.size(), 10u);
    EXPECT_EQ(scan.result->selected, c.selected) << c.last_opened.value_or("-");
  }
}

TEST(FolderScanner, SortsWithTheGivenKeyAndDirection) {
  TempDir dir;
  for (const auto* name : {"b2.jpg", "b10.jpg", "a.jpg"}) touch(dir.path() / name);
  const auto scan = run_folder_scan(dir.path(), std::nullopt, std::nullopt, SortBy::Filename, true);
  ASSERT_TRUE(scan.result);
  // Descending natural order: b10 comes after b2 by number, so it comes first here, and a comes
  // last.
  EXPECT_EQ(names_of(scan.result->files), (std::vector<std::string>{"b10.jpg", "b2.jpg", "a.jpg"}));
}

TEST(FolderScanner, DropsDatabaseRecordsOfFilesNoLongerListed) {
  TempDir dir;
  touch(dir.path() / "kept.jpg");
  touch(dir.path() / "notes.txt");  // still there, with its record still valid, but not listed
  const RgbaImage thumb{1, 1, {10, 20, 30, 255}};
  {
    // The block closes the database before the worker opens it again.
    auto db = ThumbCache::open(dir.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->put(dir.path() / "kept.jpg", thumb));
    ASSERT_TRUE(db->put(dir.path() / "notes.txt", thumb));
  }
  const auto scan = run_folder_scan(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(scan.result && scan.result->db);
  EXPECT_TRUE(scan.result->db->get(dir.path() / "kept.jpg"));
  // notes.txt still exists, but its record goes because the listing leaves it out.
  EXPECT_FALSE(scan.result->db->get(dir.path() / "notes.txt"));
}

TEST(FolderScanner, ReadOnlyFolderWithoutDatabaseGetsNone) {
  TempDir dir;
  touch(dir.path() / "a.jpg");
  // Read-only is undone right after the scan, so the TempDir can be removed even if an assertion
  // fails.
  set_read_only(dir.path(), true);
  const auto scan = run_folder_scan(dir.path(), std::nullopt, std::nullopt);
  set_read_only(dir.path(), false);
  ASSERT_TRUE(scan.result);
  EXPECT_EQ(scan.result->files.size(), 1u);
  EXPECT_FALSE(scan.result->db);
  // With no existing database, a read-only folder gets none and no file is created.
  EXPECT_FALSE(fs::exists(dir.path() / ".kavlo_thumbs.db"));
}

TEST(FolderScanner, GoneReceiverStillAsksForAFrame) {
  TempDir dir;
  auto ctx = std::make_shared<ShellContext>();
  auto [tx, rx] = make_channel<ScanResult>();
  { auto gone = std::move(rx); }
  scan_folder_worker(std::move(tx), dir.path(), std::nullopt, std::nullopt, ctx, 1, SortBy::Filename, false);
  // The repaint is still asked for when the send goes nowhere.
  EXPECT_EQ(ctx->repaint_requests(), 1u);
}

TEST(FileScanner, SelectsTheOpenedFileAndAppendsItWhenUnlisted) {
  TempDir dir;
  // x.jpe has an unlisted extension, and C.jpg differs from c.jpg only in case.
  for (const auto* name : {"a.jpg", "b.jpg", "c.jpg", "C.jpg", "x.jpe"}) touch(dir.path() / name);
  fs::create_symlink("b.jpg", dir.path() / "link_to_b.jpg");
  const std::vector<std::string> listed = {"a.jpg", "b.jpg", "c.jpg", "C.jpg", "link_to_b.jpg"};
  struct Case {
    std::string opened;
    std::size_t count;
    std::string selected;
  };
  // The opened file is selected by its exact path. An unlisted file that exists is appended. A
  // missing file is not appended and selection falls back to 0, here a.jpg.
  const std::vector<Case> cases = {
      {"b.jpg", 5, "b.jpg"},
      {"C.jpg", 5, "C.jpg"},                  // not its lower-case namesake
      {"link_to_b.jpg", 5, "link_to_b.jpg"},  // the link at its own place, not its target's
      {"x.jpe", 6, "x.jpe"},                  // unlisted extension: appended
      {"absent.jpg", 5, "a.jpg"},             // no metadata: not appended
  };
  for (const auto& c : cases) {
    const auto scan = run_file_scan(dir.path(), dir.path() / c.opened);
    ASSERT_TRUE(scan.result);
    auto names = names_of(scan.result->files);
    ASSERT_EQ(names.size(), c.count) << c.opened;
    EXPECT_EQ(names[scan.result->selected], c.selected) << c.opened;
    if (c.count > listed.size()) {
      // An appended file always goes last.
      EXPECT_EQ(scan.result->selected, c.count - 1) << c.opened;
    }
    // Dropping the appended entry and sorting both sides by plain byte order checks only which
    // listed files are present, not their order.
    names.resize(listed.size());
    std::ranges::sort(names);
    auto expected = listed;
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected) << c.opened;
    EXPECT_EQ(scan.result->generation, 7u);
    EXPECT_EQ(scan.repaints, 1u);
  }
}

// Unlike notes.txt in the folder scanner test, a record survives when its unlisted file is
// appended as the opened one.
TEST(FileScanner, AppendedFileKeepsItsDatabaseRecord) {
  TempDir dir;
  touch(dir.path() / "a.jpg");
  touch(dir.path() / "x.jpe");
  {
    auto db = ThumbCache::open(dir.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->put(dir.path() / "x.jpe", RgbaImage{1, 1, {1, 2, 3, 255}}));
  }
  const auto scan = run_file_scan(dir.path(), dir.path() / "x.jpe");
  ASSERT_TRUE(scan.result && scan.result->db);
  EXPECT_TRUE(scan.result->db->get(dir.path() / "x.jpe"));
}

}  // namespace
}  // namespace kavlo
