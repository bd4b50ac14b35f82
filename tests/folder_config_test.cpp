/*
 * Tests the folder settings record in three ways: serialize_folder_config writes it as INI-like
 * text, with a fixed [folder] block and optional [starred], [zoom] and [rotation] sections;
 * parse_folder_config reads such text back leniently; save_folder_config and load_folder_config
 * move that text to and from the folder's settings file. When parsing, unusable lines are skipped,
 * and the result is none only when no line was usable. Writing then reading must give the same
 * record, except for rotations that are whole turns, which are not written. The file tests work in
 * a temporary folder and check error texts, file modes, links and any entries left behind.
 */
#include "folder_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "support/files.h"
#include "support/temp_dir.h"

namespace kavlo {

// Failures show the record as the file would hold it.
void PrintTo(const FolderConfig& config, std::ostream* out) { *out << "\n" << serialize_folder_config(config); }

namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// Builds a default record and applies one change, so each expected value states only how it
// differs from the defaults.
FolderConfig with(const std::function<void(FolderConfig&)>& change) {
  FolderConfig config;
  change(config);
  return config;
}

// ---- Writing ----

TEST(SerializeFolderConfig, DefaultsGiveExactlyNineLines) {
  // Every folder key is written even at its default, after the comment line and header;
  // last_opened_file is absent because it is unset, and no section follows because starred, zoom
  // and rotation are empty.
  EXPECT_EQ(serialize_folder_config(FolderConfig{}),
            "# Kavlo folder state configuration\n"
            "[folder]\n"
            "view_mode = Normal\n"
            "last_index = 0\n"
            "sort_by = Filename\n"
            "sort_order = Ascending\n"
            "grid_thumb_size = Medium\n"
            "fit_to_window = false\n"
            "filter_starred = false\n");
}

TEST(SerializeFolderConfig, FullRecordInFixedOrderWithNamesInByteOrder) {
  FolderConfig config;
  config.view_mode = ViewMode::Grid;
  config.last_opened_file = "b c.jpg";
  // The largest 64-bit unsigned value, to show that last_index is written in full without
  // rounding.
  config.last_index = 18446744073709551615u;
  config.sort_by = SortBy::CreationDate;
  config.sort_order = SortOrder::Descending;
  config.grid_thumb_size = GridThumbSize::ExtraLarge;
  config.fit_to_window = true;
  config.filter_starred = true;
  // Upper case sorts before lower case, a prefix before its extensions, UTF-8 after ASCII.
  config.starred = {"\xC3\xA9t\xC3\xA9.jpg", "a.jpg", "B.jpg", "a.jpg2", "x=y.jpg"};
  // A zoom line holds the zoom, the two other numbers and the flag, each float in shortest plain
  // decimal, with the sign of -0 kept.
  config.view_states = {{"b.png", ViewState{2.0f, -0.0f, 12.25f, false}},
                        {"a=1.png", ViewState{0.5f, 3.0e10f, 1.0e-7f, true}}};
  // Whole turns are left out: 360, 0 and -720 are multiples of 360 and vanish from the output,
  // while 450 and -90 are written as given, not reduced.
  config.rotations = {{"z.jpg", 450}, {"keep.jpg", -90}, {"full.jpg", 360}, {"none.jpg", 0}, {"neg.jpg", -720}};
  // Names in every section come out in byte order; a starred name containing an equals sign gets
  // an explicit = true while the others are written bare, and the round-trip test below checks
  // that such a name reads back whole.
  EXPECT_EQ(serialize_folder_config(config),
            "# Kavlo folder state configuration\n"
            "[folder]\n"
            "view_mode = Grid\n"
            "last_opened_file = b c.jpg\n"
            "last_index = 18446744073709551615\n"
            "sort_by = CreationDate\n"
            "sort_order = Descending\n"
            "grid_thumb_size = ExtraLarge\n"
            "fit_to_window = true\n"
            "filter_starred = true\n"
            "\n[starred]\n"
            "B.jpg\n"
            "a.jpg\n"
            "a.jpg2\n"
            "x=y.jpg = true\n"
            "\xC3\xA9t\xC3\xA9.jpg\n"
            "\n[zoom]\n"
            "a=1.png = 0.5, 30000000000, 0.0000001, true\n"
            "b.png = 2, -0, 12.25, false\n"
            "\n[rotation]\n"
            "keep.jpg = -90\n"
            "z.jpg = 450\n");
}

// The [rotation] header depends only on the map being non-empty, so it is written, after a blank
// line, even when every entry is then skipped as a full turn.
TEST(SerializeFolderConfig, RotationHeaderStaysWhenEveryEntryIsAFullTurn) {
  const auto text = serialize_folder_config(with([](auto& c) { c.rotations = {{"a.jpg", 360}}; }));
  EXPECT_TRUE(text.ends_with("filter_starred = false\n\n[rotation]\n")) << text;
}

// Written as is, a name holding a line feed would start a new line that reads as a folder key or
// section header; every such name is dropped, so the text reads back as the defaults plus only
// ok.jpg.
TEST(SerializeFolderConfig, NamesWithLineFeedsAreLeftOut) {
  const auto config = with([](auto& c) {
    c.last_opened_file = "evil\nview_mode = Grid";
    c.starred = {"ok.jpg", "bad\n[zoom]"};
    c.view_states = {{"bad\nx.jpg", ViewState{}}};
    c.rotations = {{"bad\ny.jpg", 90}};
  });
  const auto text = serialize_folder_config(config);
  EXPECT_EQ(text.find("evil"), std::string::npos) << text;
  EXPECT_EQ(text.find("bad"), std::string::npos) << text;
  const auto back = parse_folder_config(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->view_mode, ViewMode::Normal);
  EXPECT_FALSE(back->last_opened_file);
  EXPECT_EQ(back->starred, std::set<std::string>{"ok.jpg"});
  EXPECT_TRUE(back->view_states.empty());
  EXPECT_TRUE(back->rotations.empty());
}

// The zoom value of a file's zoom line.
std::string written_zoom(float zoom) {
  const auto text = serialize_folder_config(with([&](auto& c) {
    c.view_states = {{"f", ViewState{zoom, 0.0f, 0.0f, true}}};
  }));
  // The value starts after "f = " and ends at the first comma: for 0.5 the line "f = 0.5, 0, 0,
  // true" gives "0.5".
  const auto at = text.find("f = ") + 4;
  return text.substr(at, text.find(',', at) - at);
}

TEST(SerializeFolderConfig, FloatsInShortestPlainForm) {
  using Limits = std::numeric_limits<float>;
  // Floats are written as the shortest decimal that reads back to the same float, never in
  // exponent form: 16777217 is not a float and becomes 16777216, the largest float spells out 39
  // digits, and a NaN of either sign is written as NaN.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1"},
      {0.5f, "0.5"},
      {-12.5f, "-12.5"},
      {0.1f, "0.1"},
      {1.0e-7f, "0.0000001"},
      {3.0e10f, "30000000000"},
      {16777217.0f, "16777216"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {Limits::max(), "340282350000000000000000000000000000000"},
      {Limits::denorm_min(), "0.000000000000000000000000000000000000000000001"},
      {Limits::quiet_NaN(), "NaN"},
      {-Limits::quiet_NaN(), "NaN"},
      {Limits::infinity(), "inf"},
      {-Limits::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(written_zoom(c.value), c.text) << c.text;
}

// ---- Reading ----

struct ParseCase {
  // One parse check: the text, and the record it must give or none when no line of it is usable.
  const char* name;
  std::string text;
  std::optional<FolderConfig> expected;
};

// Names a failing case by its label instead of printing its whole text.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseFolderConfig : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseFolderConfig, GivesTheRecord) { EXPECT_EQ(parse_folder_config(GetParam().text), GetParam().expected); }

// A skipped line never fails the parse, but a text whose only value line is skipped gives none,
// while an unknown word for a known key still counts as taken and leaves the default.
const ParseCase kParseCases[] = {
    {"Empty", "", std::nullopt},
    {"OnlyCommentsBlanksUnknownKeysAndSections",
     "# comment\n; other\n\n   \nunknown = 1\n[other]\nview_mode = Grid\n[Folder]\nsort_by = date\n"
     "[ folder ]\nsort_by = date\n[starred]\n= true\na.jpg = FALSE\n",
     std::nullopt},
    {"UnknownViewModeIsTakenAsNormal", "view_mode = sideways", with([](auto&) {})},
    {"EmptyViewModeIsTaken", "view_mode =", with([](auto&) {})},
    {"CapitalTrueIsNotABoolean", "fit_to_window = True", std::nullopt},
    {"BooleansAsWritten", "fit_to_window = true\nfilter_starred = true\nfilter_starred = 1",
     with([](auto& c) { c.fit_to_window = c.filter_starred = true; })},
    {"KeysAndWordsIgnoreCaseAndBlanks",
     "  Sort_By =  DATE \nSORT_ORDER=Desc\ngrid_thumb_size = XL\nVIEW_MODE = FullScreen", with([](auto& c) {
       // Keys and words match without regard to case and with blanks trimmed; DATE, Desc, XL and
       // FullScreen are accepted as aliases.
       c.sort_by = SortBy::CreationDate;
       c.sort_order = SortOrder::Descending;
       c.grid_thumb_size = GridThumbSize::ExtraLarge;
       c.view_mode = ViewMode::Maximized;
     })},
    {"WordAliases", "sort_by = created\nsort_order = descending\ngrid_thumb_size = s\nview_mode = grid",
     with([](auto& c) {
       // Lower-case full names and a one-letter size are aliases too.
       c.sort_by = SortBy::CreationDate;
       c.sort_order = SortOrder::Descending;
       c.grid_thumb_size = GridThumbSize::Small;
       c.view_mode = ViewMode::Grid;
     })},
    {"UnknownWordsGiveTheFirstChoices",
     "sort_by = size\nsort_order = up\ngrid_thumb_size = huge\nview_mode = Maximised", with([](auto&) {})},
    {"GridSizeWords", "grid_thumb_size = extralarge\ngrid_thumb_size = L",
     with([](auto& c) { c.grid_thumb_size = GridThumbSize::Large; })},
    {"LastIndexWithPlus", "last_index = +7", with([](auto& c) { c.last_index = 7; })},
    {"LastIndexLimit", "last_index = 18446744073709551615",
     with([](auto& c) { c.last_index = 18446744073709551615u; })},
    {"BadLastIndexesLeaveTheField",
     "last_index = 5\nlast_index = -1\nlast_index = 18446744073709551616\nlast_index =\n"
     "last_index = +\nlast_index = 1 2\nlast_index = 0x10",
     with([](auto& c) { c.last_index = 5; })},
    {"OnlyBadLastIndexIsNoRecord", "last_index = -1", std::nullopt},
    {"FirstEqualsSplitsFolderLines", "last_opened_file = a=b.jpg",
     with([](auto& c) { c.last_opened_file = "a=b.jpg"; })},
    {"EmptyLastOpenedFileKeepsEarlierOne",
     "last_opened_file = x.jpg\nlast_opened_file =", with([](auto& c) { c.last_opened_file = "x.jpg"; })},
    {"EmptyLastOpenedFileAloneIsTaken", "last_opened_file = ", with([](auto&) {})},
    {"LastLineOfAKeyWins", "view_mode = Grid\nsort_by = date\nview_mode = normal",
     with([](auto& c) { c.sort_by = SortBy::CreationDate; })},
    {"KeysBeforeAnyHeaderAreFolderKeys", "view_mode = Grid\n[folder]\nsort_by = date", with([](auto& c) {
       // Lines before any header count as [folder] lines, and a later [folder] header simply
       // continues that section.
       c.view_mode = ViewMode::Grid;
       c.sort_by = SortBy::CreationDate;
     })},
    {"EmptyBracketsReturnToTheFolderSection", "[zoom]\n[]\nview_mode = Grid",
     with([](auto& c) { c.view_mode = ViewMode::Grid; })},
    {"FolderKeyUnderZoomIsABadZoomLine", "[zoom]\nview_mode = Grid", std::nullopt},
    {"UnclosedBracketIsAnOrdinaryLine", "[starred\n[starred]\n[x.jpg", with([](auto& c) { c.starred = {"[x.jpg"}; })},
    {"StarredLineForms", "[starred]\na.jpg\nb.jpg = true\nc.jpg = yes\nd.jpg = False\ne=f.jpg = 1\n  g.jpg  \n= x\n",
     with([](auto& c) {
       // A bare name, or one whose value reads as true (true, yes or 1), is starred; False
       // excludes d.jpg, surrounding blanks are trimmed, and a line with an empty name is skipped.
       c.starred = {"a.jpg", "b.jpg", "c.jpg", "e=f.jpg", "g.jpg"};
     })},
    {"ZoomLines",
     "[zoom]\n"
     "a.jpg = 1, 0, 0, true\n"
     "a=b.jpg = 2.5,-3,  1e3 ,false\n"
     "three.jpg = 1, 0, 0\n"
     "five.jpg = 1, 0, 0, true,\n"
     "yes.jpg = 1, 0, 0, yes\n"
     "capital.jpg = 1, 0, 0, True\n"
     " = 1, 0, 0, true\n"
     "noequals 1, 0, 0, true\n"
     "word.jpg = one, 0, 0, true\n",
     with([](auto& c) {
       // Only zoom lines with a name and exactly four well-formed parts are kept: three or five
       // parts, yes or True as the flag, an empty name, no equals sign, or a word where a number
       // belongs each make the line be skipped.
       c.view_states = {{"a.jpg", ViewState{1, 0, 0, true}}, {"a=b.jpg", ViewState{2.5f, -3, 1000, false}}};
     })},
    {"LaterZoomLineReplaces", "[zoom]\na.jpg = 1, 0, 0, true\na.jpg = 3, 1, 2, false", with([](auto& c) {
       // A later line for the same name replaces the earlier one.
       c.view_states = {{"a.jpg", ViewState{3, 1, 2, false}}};
     })},
    {"RotationLines",
     "[rotation]\nz.jpg = 450\nfull.jpg = 360\nzero.jpg = 0\nneg.jpg = -90\nplus.jpg = +90\n"
     "a=b.jpg = 180\nbig.jpg = 2147483648\nsmall.jpg = -2147483648\nword.jpg = ninety\n"
     " = 90\nfrac.jpg = 90.0\n",
     with([](auto& c) {
       // A rotation must fit a 32-bit int: 2147483648 is one past the maximum and is skipped,
       // while -2147483648 is the minimum and is kept. A plus sign is accepted, but a word or a
       // fraction is not. Full turns such as 360 and 0 are kept when read, though writing leaves
       // them out.
       c.rotations = {{"z.jpg", 450},
                      {"full.jpg", 360},
                      {"zero.jpg", 0},
                      {"neg.jpg", -90},
                      {"plus.jpg", 90},
                      {"a=b.jpg", 180},
                      {"small.jpg", std::numeric_limits<int32_t>::min()}};
     })},
    {"SectionNamesAreCaseSensitive", "[Starred]\na.jpg\n[ZOOM]\na.jpg = 1, 0, 0, true", std::nullopt},
    {"CrLfLines",
     "# c\r\n[folder]\r\nview_mode = Grid\r\n\r\n[starred]\r\na.jpg\r\n[zoom]\r\n"
     "b.jpg = 1, 2, 3, true\r\n",
     with([](auto& c) {
       // The carriage return at the end of each line is dropped, so CRLF text parses like LF text.
       c.view_mode = ViewMode::Grid;
       c.starred = {"a.jpg"};
       c.view_states = {{"b.jpg", ViewState{1, 2, 3, true}}};
     })},
    {"UnicodeWhiteSpaceIsTrimmed",
     "\xE3\x80\x80view_mode\xC2\xA0=\xE2\x80\x83grid\xE2\x80\xA8\n[starred]\n\xC2\x85x.jpg\xC2\xA0", with([](auto& c) {
       // Unicode white space is trimmed from keys, values and starred names just as ASCII blanks
       // are.
       c.view_mode = ViewMode::Grid;
       c.starred = {"x.jpg"};
     })},
    {"OtherUnicodeIsPartOfTheName", "[starred]\n\xE2\x80\x8Bx.jpg",
     with([](auto& c) { c.starred = {"\xE2\x80\x8Bx.jpg"}; })},
};

// Each case's label becomes its test name, so labels must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParseFolderConfig, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The zoom a zoom line with this first part gives, or none when the line is skipped.
std::optional<float> read_zoom(std::string_view part) {
  // Puts the part first in a four-part zoom line for the name f; a record without view states
  // means the line was skipped.
  const auto config = parse_folder_config("[zoom]\nf = " + std::string(part) + ", 0, 0, true");
  if (!config || config->view_states.empty()) return std::nullopt;
  return config->view_states.begin()->second.zoom;
}

TEST(ParseFolderConfig, FloatSyntax) {
  using Limits = std::numeric_limits<float>;
  // Accepted: an optional sign, digits with an optional point on either side, an optional
  // exponent, and INF or Infinity. Too large a value becomes infinity of its sign, too small
  // becomes zero, and 1e-40 stays a subnormal float. Hex, trailing letters, a lone point or
  // exponent, and doubled or spaced signs are rejected.
  const struct {
    const char* text;
    std::optional<float> value;
  } cases[] = {
      {"1e3", 1000.0f},
      {"+1.5", 1.5f},
      {"-0.25", -0.25f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"2.5E-1", 0.25f},
      {"1e+2", 100.0f},
      {"0.1", 0.1f},
      {"INF", Limits::infinity()},
      {"-Infinity", -Limits::infinity()},
      {"1e50", Limits::infinity()},
      {"-1e99999999999999999999", -Limits::infinity()},
      {"99999999999999999999999999999999999999999", Limits::infinity()},
      {"1e-50", 0.0f},
      {"0.00000000000000000000000000000000000000000000000001e2", 0.0f},
      {"1e-40", 1e-40f},
      // Exponents at the ends of a 64-bit integer: the digits before them must not push them over.
      {"10e9223372036854775807", Limits::infinity()},
      {"-10e9223372036854775807", -Limits::infinity()},
      {"0.01e-9223372036854775808", 0.0f},
      {"100e-9223372036854775808", 0.0f},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1.5f", std::nullopt},
      {"- 1", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"in", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_zoom(c.text), c.value) << c.text;
  // The sign of -0 is checked apart from the table, because equality cannot tell -0 from 0.
  const auto negative_zero = read_zoom("-0");
  ASSERT_TRUE(negative_zero);
  EXPECT_TRUE(std::signbit(*negative_zero));
  // NaN compares unequal to itself, so it is checked with isnan rather than in the table.
  const auto nan = read_zoom("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ParseFolderConfig, BinaryJunkKeepsTheUsableLines) {
  std::string junk;
  // 7919 is odd, so stepping by it modulo 256 gives every byte value across the 4096 bytes.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919) % 256));
  // None of these bytes forms a usable line, so the parse gives none.
  EXPECT_EQ(parse_folder_config(junk), std::nullopt);
  // The s suffix keeps the embedded NUL and everything after it in the string; a NUL and an
  // unclosed bracket must not stop the later [folder] line from being read.
  const auto config = parse_folder_config(junk + "\n\xFF\xFE\0[x\n[folder]\nsort_by = date\n"s + junk);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->sort_by, SortBy::CreationDate);
}

TEST(ParseFolderConfig, HugeLine) {
  // An 8 MiB name followed by an 8 MiB blank line; the blank line adds nothing.
  const std::string name(8 << 20, 'n');
  const auto config = parse_folder_config("[starred]\n" + name + "\n" + std::string(8 << 20, ' '));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->starred, std::set<std::string>{name});
}

TEST(FolderConfigText, WritingThenReadingGivesTheRecordBack) {
  FolderConfig config;
  config.view_mode = ViewMode::Maximized;
  config.last_opened_file = "IMG 0001 (copy).JPG";
  config.last_index = 42;
  config.sort_by = SortBy::CreationDate;
  config.sort_order = SortOrder::Descending;
  config.grid_thumb_size = GridThumbSize::Small;
  config.fit_to_window = true;
  // Names with an equals sign, a leading bracket or non-ASCII bytes, together with extreme floats,
  // must all survive a write and a read.
  config.starred = {"a.jpg", "\xE6\x97\xA5\xE6\x9C\xAC.png", "x=y.jpg", "x = false", "[a]b.gif"};
  config.view_states = {
      {"a.jpg", ViewState{1.1f, -0.0f, 1e-30f, false}},
      {"b=c.png", ViewState{std::numeric_limits<float>::max(), 3e10f, -std::numeric_limits<float>::infinity(), true}},
      {"d.png", ViewState{std::numeric_limits<float>::denorm_min(), 0.3f, -7.0f / 3.0f, true}}};
  config.rotations = {{"a.jpg", 90}, {"e=f.jpg", -270}, {"g.jpg", 450}};
  EXPECT_EQ(parse_folder_config(serialize_folder_config(config)), config);

  // Makes each rotation a whole number of turns, with % keeping the sign: 90 becomes 90 + 1080 -
  // 90 = 1080, -270 becomes -270 + 1080 + 270 = 1080, and 450 becomes 450 + 1080 - 90 = 1440.
  for (auto& [name, degrees] : config.rotations) degrees += 360 * 3 - degrees % 360;
  config.rotations.emplace("h.jpg", 0);
  auto without_rotations = config;
  without_rotations.rotations.clear();
  // Whole-turn rotations are not written, so they come back as an empty map.
  EXPECT_EQ(parse_folder_config(serialize_folder_config(config)), without_rotations);
}

// ---- Files ----

TEST(FolderConfigFile, SaveThenLoad) {
  TempDir dir;
  // A folder with no settings file loads as none.
  EXPECT_EQ(load_folder_config(dir.path()), std::nullopt);
  const auto config = with([](auto& c) {
    c.view_mode = ViewMode::Grid;
    c.starred = {"a.jpg"};
  });
  ASSERT_TRUE(save_folder_config(dir.path(), config));
  // The file is named .kavlu.conf and holds exactly the serialized text.
  EXPECT_EQ(read_file(dir.path() / ".kavlu.conf"), serialize_folder_config(config));
  EXPECT_EQ(load_folder_config(dir.path()), config);

  ASSERT_TRUE(save_folder_config(dir.path(), FolderConfig{}));
  // Saving the defaults still writes a file, and that file loads back as the defaults.
  EXPECT_EQ(load_folder_config(dir.path()), FolderConfig{});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "only the settings file is left";
}

// Replacing an existing file keeps its permission bits, here owner read and write only.
TEST(FolderConfigFile, SaveKeepsTheFileMode) {
  TempDir dir;
  write_file(dir.path() / ".kavlu.conf", "view_mode = Grid\n");
  fs::permissions(dir.path() / ".kavlu.conf", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(save_folder_config(dir.path(), FolderConfig{}));
  EXPECT_EQ(fs::status(dir.path() / ".kavlu.conf").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Saving through a symbolic link writes the link's target and keeps the link itself.
TEST(FolderConfigFile, SaveWritesThroughALink) {
  TempDir dir;
  write_file(dir.path() / "real.conf", "view_mode = Grid\n");
  fs::create_symlink("real.conf", dir.path() / ".kavlu.conf");
  ASSERT_TRUE(save_folder_config(dir.path(), FolderConfig{}));
  EXPECT_TRUE(fs::is_symlink(dir.path() / ".kavlu.conf"));
  EXPECT_EQ(read_file(dir.path() / "real.conf"), serialize_folder_config(FolderConfig{}));
}

// A path that is a file, a missing path and a read-only folder each refuse the save; the missing
// folder is not created, and the read-only folder keeps its old file unchanged with nothing added.
TEST(FolderConfigFile, SaveRefusesWithoutAWritableFolder) {
  TempDir dir;
  write_file(dir.path() / "file", "x");
  EXPECT_FALSE(save_folder_config(dir.path() / "file", FolderConfig{}));
  const auto missing = save_folder_config(dir.path() / "missing", FolderConfig{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir.path() / "missing").string() + " is not a writable folder");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  const auto folder = dir.path() / "read-only";
  fs::create_directory(folder);
  write_file(folder / ".kavlu.conf", "view_mode = Grid\n");
  set_read_only(folder, true);
  EXPECT_FALSE(save_folder_config(folder, FolderConfig{}));
  set_read_only(folder, false);
  EXPECT_EQ(read_file(folder / ".kavlu.conf"), "view_mode = Grid\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A directory standing where the file belongs makes the save fail with an error naming the path;
// the directory stays, and no other entry is made.
TEST(FolderConfigFile, SaveOntoADirectoryFailsAndLeavesIt) {
  TempDir dir;
  fs::create_directory(dir.path() / ".kavlu.conf");
  const auto saved = save_folder_config(dir.path(), FolderConfig{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Cannot write " + (dir.path() / ".kavlu.conf").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(dir.path() / ".kavlu.conf"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The not-UTF-8, surrogate and overlong files each begin with a usable line, yet the whole file is
// refused; a file with only a comment and a header is refused too, as are a FIFO, a directory and
// a dangling link.
TEST(FolderConfigFile, LoadGivesNoneForWhatIsNoUsableTextFile) {
  TempDir dir;
  const auto make = [&](const char* name) {
    const auto folder = dir.path() / name;
    fs::create_directory(folder);
    return folder;
  };
  const auto directory = make("directory");
  fs::create_directory(directory / ".kavlu.conf");
  const auto not_utf8 = make("not-utf8");
  write_file(not_utf8 / ".kavlu.conf", "view_mode = Grid\nlast_opened_file = caf\xE9.jpg\n");
  const auto surrogate = make("surrogate");
  write_file(surrogate / ".kavlu.conf", "view_mode = Grid\n[starred]\n\xED\xA0\x80.jpg\n");
  const auto overlong = make("overlong");
  write_file(overlong / ".kavlu.conf", "view_mode = Grid\n\xC0\xAF\n");
  const auto fifo = make("fifo");
  ASSERT_EQ(mkfifo((fifo / ".kavlu.conf").c_str(), 0644), 0);
  const auto comments = make("comments");
  write_file(comments / ".kavlu.conf", "# nothing\n[folder]\n");
  const auto dangling = make("dangling");
  fs::create_symlink("gone", dangling / ".kavlu.conf");

  for (const auto& folder : {directory, not_utf8, surrogate, overlong, fifo, comments, dangling})
    EXPECT_EQ(load_folder_config(folder), std::nullopt) << folder;
}

// The link is followed, valid multi-byte UTF-8 in a name is kept byte for byte, and the trailing
// carriage return is dropped.
TEST(FolderConfigFile, LoadFollowsLinksAndKeepsValidUtf8) {
  TempDir dir;
  write_file(dir.path() / "real", "[starred]\n\xF0\x9F\x93\xB7 \xC3\xA9.jpg\r\n");
  fs::create_symlink("real", dir.path() / ".kavlu.conf");
  EXPECT_EQ(load_folder_config(dir.path()), with([](auto& c) { c.starred = {"\xF0\x9F\x93\xB7 \xC3\xA9.jpg"}; }));
}

}  // namespace
}  // namespace kavlo
