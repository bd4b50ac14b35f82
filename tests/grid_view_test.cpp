// The grid and the filmstrip: their pure rules as tables, and frames of the views in the
// windowless shell driven with clicks, double clicks and drags.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "carousel.h"
#include "grid_view.h"
#include "platform/shell/headless.h"
#include "thumb_view.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

TEST(GridColumns, FollowTheBodyWidthAndTheCellSize) {
  const struct {
    GridThumbSize size;
    float width;
    std::size_t columns;
  } cases[] = {
      {GridThumbSize::Medium, 400, 1},  {GridThumbSize::Medium, 800, 3},      {GridThumbSize::Medium, 1280, 6},
      {GridThumbSize::Medium, 1920, 9}, {GridThumbSize::Small, 1920, 13},     {GridThumbSize::Medium, 100, 1},
      {GridThumbSize::Medium, 0, 1},    {GridThumbSize::ExtraLarge, 1600, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grid_columns(c.width, grid_cell_size(c.size).pitch()), c.columns) << c.width;
  }
}

TEST(GridCaption, CutsByCharactersAroundDots) {
  const std::size_t small = caption_budget(grid_cell_size(GridThumbSize::Small));
  const std::size_t medium = caption_budget(grid_cell_size(GridThumbSize::Medium));
  EXPECT_EQ(small, 19u);
  EXPECT_EQ(medium, 27u);
  EXPECT_EQ(caption_budget(grid_cell_size(GridThumbSize::Large)), 35u);
  EXPECT_EQ(caption_budget(grid_cell_size(GridThumbSize::ExtraLarge)), 44u);
  const struct {
    const char* name;
    std::size_t budget;
    const char* caption;
  } cases[] = {
      {"holiday_beach_sunset_final.jpeg", small, "holiday_beac...jpeg"},
      {"holiday_beach_sunset_final.jpeg", medium, "holiday_beach_sunset...jpeg"},
      {"Überraschungsparty_im_Garten.png", small, "Überraschung....png"},
      {"nineteen_chars_.jpg", small, "nineteen_chars_.jpg"},   // exactly the budget
      {"nineteen_chars__.jpg", small, "nineteen_cha....jpg"},  // one more
      {"日本語の長い名前のファイルです.png", 10, "日本語....png"},
      {"abcdef", 3, "abcdef"},  // too small a budget to cut
      {"abcdefgh", 4, "...h"},
      {"abcdefgh", 6, "...fgh"},
  };
  for (const auto& c : cases) EXPECT_EQ(grid_caption(c.name, c.budget), c.caption) << c.name << " " << c.budget;
}

TEST(CarouselPlaceholder, CutsByBytesOnCharacterBoundaries) {
  const std::pair<const char*, const char*> cases[] = {
      {"DSC_0001.JPG", "DSC_0001..."},      {"photo1.png", "photo1.png"},     {"photo12.png", "photo12...."},
      {"Gartenhäuschen.jpg", "Gartenh..."}, {"Über_Sonne.jpg", "Über_So..."}, {"", ""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(carousel_placeholder(name), shown) << name;
}

TEST(FitInto, KeepsTheAspectInsideTheBox) {
  HeadlessShell shell;
  UiContext ui = shell.ui();
  const struct {
    uint32_t w, h;
    ImVec2 box, shown;
  } cases[] = {
      {512, 384, {183, 140}, {183, 137.25f}}, {100, 400, {183, 140}, {35, 140}}, {512, 384, {94, 68}, {90.6667f, 68}},
      {384, 512, {94, 68}, {51, 68}},         {1000, 100, {94, 68}, {94, 9.4f}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> pixels(std::size_t(c.w) * c.h * 4);
    const Texture t = ui.load_texture("t", c.w, c.h, pixels);
    const ImVec2 got = fit_into(t, c.box);
    EXPECT_NEAR(got.x, c.shown.x, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(got.y, c.shown.y, 0.01f) << c.w << "x" << c.h;
  }
}

std::vector<fs::path> numbered_files(std::size_t n) {
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < n; ++i) files.push_back(fmt::format("/no/such/folder/photo_{:04}.png", i));
  return files;
}

// Names under 11 bytes, which the filmstrip shows whole while their thumbnails are missing.
std::vector<fs::path> short_files(std::size_t n) {
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < n; ++i) files.push_back(fmt::format("/no/such/p{:04}.png", i));
  return files;
}

ImVec2 centre_of(const Rect& r) { return r.center(); }

// The grid in a 1280 x 820 window: six Medium columns, the first cell at (14, 65), rows 206 apart.
struct GridFrame : testing::Test {
  HeadlessShell shell;
  ImageLoader loader{shell.context()};
  GridViewState state;
  std::optional<fs::path> folder = fs::path("/no/such/folder");
  std::vector<fs::path> files = numbered_files(7);
  std::size_t index = 0;
  GridViewOutput seen;  // what the frames reported, gathered

  void draw(Frame& f) {
    const GridViewOutput out = show_grid_view(f.rect(), folder, files, index, loader, state);
    if (out.clicked_index) seen.clicked_index = out.clicked_index;
    seen.back_requested |= out.back_requested;
  }
  void run() {
    shell.frames([&](Frame& f) { draw(f); });
  }
  ImVec2 cell_centre(std::size_t i) {
    const GridCellSize& s = grid_cell_size(state.thumb_size);
    const float row_pitch = s.height + 4 + kGridGap;
    return {14 + float(i % 6) * s.pitch() + s.width / 2, 65 + float(i / 6) * row_pitch + s.height / 2};
  }
  ImVec2 text_centre(std::string_view text) {
    const auto r = shell.drawn_text_rect(text);
    EXPECT_TRUE(r) << text << " not drawn in: " << shell.drawn_text();
    return r ? centre_of(*r) : ImVec2(-100, -100);
  }
};

TEST_F(GridFrame, HeaderShowsTitleCountAndControls) {
  run();
  const std::string drawn = shell.drawn_text();
  for (const char* part : {"Back to Photo (Esc)", "folder", "(7 photos)", "Starred", "Sort:", "Name ↑", "Date",
                           "Size:", "S", "M", "L", "XL"}) {
    EXPECT_NE(drawn.find(part), std::string::npos) << part << " in " << drawn;
  }
  // Read from left to right: the starred toggle, then sorting, then the sizes.
  EXPECT_LT(text_centre("Starred").x, text_centre("Sort:").x);
  EXPECT_LT(text_centre("Name").x, text_centre("Date").x);
  EXPECT_LT(text_centre("Date").x, text_centre("Size:").x);

  folder.reset();
  files = numbered_files(1);
  run();
  EXPECT_NE(shell.drawn_text().find("Images (1 photos)"), std::string::npos) << shell.drawn_text();
  folder = fs::path("/");
  files.clear();
  state.scroll_pending = true;
  run();
  const std::string empty = shell.drawn_text();
  EXPECT_NE(empty.find("Images (0 photos)"), std::string::npos) << empty;
  EXPECT_NE(empty.find("No images found in this folder"), std::string::npos) << empty;
  EXPECT_TRUE(state.scroll_pending);  // kept until there are cells
}

TEST_F(GridFrame, HeaderButtonsLeaveTheirRequests) {
  run();
  shell.click(PointerButton::Primary, text_centre("Name"));
  run();
  EXPECT_EQ(state.sort_requested, SortBy::Filename);
  EXPECT_TRUE(state.descending_requested);  // the active key's button reverses the direction
  shell.frame([&](Frame& f) { draw(f); });
  EXPECT_NE(shell.drawn_text().find("Name ↓"), std::string::npos);

  state = GridViewState{};
  run();
  shell.click(PointerButton::Primary, text_centre("Date"));
  run();
  EXPECT_EQ(state.sort_requested, SortBy::CreationDate);
  EXPECT_FALSE(state.descending_requested);

  shell.click(PointerButton::Primary, text_centre("Starred"));
  run();
  EXPECT_TRUE(state.filter_toggle_requested);

  shell.click(PointerButton::Primary, text_centre("Back"));
  run();
  EXPECT_TRUE(seen.back_requested);
  EXPECT_FALSE(seen.clicked_index);
}

TEST_F(GridFrame, SizeButtonTakesEffectInTheSameFrame) {
  state.thumb_size = GridThumbSize::Large;
  run();
  const ImVec2 m = text_centre("M");
  shell.move_pointer(m);
  shell.press(PointerButton::Primary);
  run();
  shell.release(PointerButton::Primary);
  shell.frame([&](Frame& f) { draw(f); });  // the release: the click and the new cells together
  EXPECT_EQ(state.thumb_size, GridThumbSize::Medium);
  // The second cell's caption stands at the Medium position already.
  EXPECT_NEAR(text_centre("photo_0001.png").x, cell_centre(1).x, 1.0f);
}

TEST_F(GridFrame, ClickOnCellReportsItsPosition) {
  run();
  EXPECT_FALSE(state.scroll_pending);                   // cleared by the first frame with cells
  shell.click(PointerButton::Primary, cell_centre(6));  // the seventh file starts the second row
  run();
  EXPECT_EQ(seen.clicked_index, 6u);
  seen = {};
  shell.click(PointerButton::Primary, cell_centre(0));  // the current file counts too
  run();
  EXPECT_EQ(seen.clicked_index, 0u);
  seen = {};
  shell.click(PointerButton::Primary, ImVec2(cell_centre(5).x, cell_centre(6).y));  // no cell there
  run();
  EXPECT_FALSE(seen.clicked_index);
}

TEST_F(GridFrame, DragScrollsTheContentWithThePointerAndSelectsNothing) {
  files = numbered_files(120);  // 20 rows
  index = 119;                  // scrolled to the end on the first frames
  run();
  run();
  EXPECT_FALSE(state.scroll_pending);
  const ImVec2 before = text_centre("photo_0114.png");
  shell.move_pointer(ImVec2(cell_centre(0).x, 500));
  shell.press(PointerButton::Primary);
  run();
  state.scroll_pending = true;  // a frame with a drag drops the request
  shell.move_pointer(ImVec2(cell_centre(0).x, 530));
  run();
  EXPECT_FALSE(state.scroll_pending);
  shell.release(PointerButton::Primary);
  run();
  run();
  EXPECT_NEAR(text_centre("photo_0114.png").y - before.y, 30.0f, 1.0f);
  EXPECT_FALSE(seen.clicked_index);
}

TEST_F(GridFrame, IndexOutsideTheListMarksNothingAndStillClearsTheRequest) {
  index = 99;
  run();
  EXPECT_FALSE(state.scroll_pending);
  EXPECT_FALSE(seen.clicked_index);
}

// The filmstrip along the bottom of a 1280 x 820 window: items 100 x 74, 108 apart, from x = 10.
struct FilmstripFrame : testing::Test {
  HeadlessShell shell;
  ImageLoader loader{shell.context()};
  std::vector<fs::path> files = short_files(30);
  std::size_t index = 0;
  bool scroll_pending = false;
  CarouselOutput seen;
  const float top = 820 - kCarouselHeight;

  void run() {
    shell.frames([&](Frame& f) {
      const CarouselOutput out =
          show_carousel_panel(Rect{{0, top}, f.rect().max}, files, index, loader, scroll_pending);
      if (out.clicked_index) seen.clicked_index = out.clicked_index;
      seen.grid_requested |= out.grid_requested;
    });
  }
  ImVec2 item_centre(std::size_t i) const { return {10 + float(i) * 108 + 50, top + 48}; }
};

TEST_F(FilmstripFrame, ClicksSelectAndDoubleClicksAskForTheGrid) {
  run();
  shell.click(PointerButton::Primary, item_centre(2));
  run();
  EXPECT_EQ(seen.clicked_index, 2u);
  EXPECT_FALSE(seen.grid_requested);

  seen = {};
  shell.double_click(PointerButton::Primary, item_centre(3));
  run();
  EXPECT_EQ(seen.clicked_index, 3u);
  EXPECT_TRUE(seen.grid_requested);

  for (ImVec2 margin : {ImVec2(5, top + 48), ImVec2(640, top + 4), ImVec2(10 + 100 + 4, top + 48)}) {
    seen = {};
    shell.double_click(PointerButton::Primary, margin);
    run();
    EXPECT_TRUE(seen.grid_requested) << margin.x << "," << margin.y;
    EXPECT_FALSE(seen.clicked_index);
  }

  files.clear();
  seen = {};
  shell.double_click(PointerButton::Primary, ImVec2(640, top + 48));
  run();
  EXPECT_TRUE(seen.grid_requested);
}

TEST_F(FilmstripFrame, DragMovesTheItemsWithThePointerAndRequestsNothing) {
  run();
  const auto before = shell.drawn_text_rect("p0006.png");
  ASSERT_TRUE(before);
  shell.move_pointer(item_centre(4));
  shell.press(PointerButton::Primary);
  run();
  shell.move_pointer(ImVec2(item_centre(4).x - 40, item_centre(4).y));
  run();
  shell.release(PointerButton::Primary);
  run();
  run();
  const auto after = shell.drawn_text_rect("p0006.png");
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->center().x - before->center().x, -40.0f, 1.0f);
  EXPECT_FALSE(seen.clicked_index);
  EXPECT_FALSE(seen.grid_requested);
}

TEST_F(FilmstripFrame, ScrollRequestCentresTheCurrentItem) {
  index = 15;
  scroll_pending = true;
  run();
  scroll_pending = false;  // the caller clears it after one frame
  run();
  const auto shown = shell.drawn_text_rect("p0015.png");
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->center().x, 640.0f, 2.0f);
}

// ---- which thumbnails are wanted ----

TEST(VisibleSpan, CountsTheItemsThatShowAtLeastInPart) {
  const struct {
    float begin, end;
    std::size_t count;
    Span shown;
  } cases[] = {
      // Items 100 long, 110 apart, the first at 14.
      {0, 500, 1000, {0, 5}},   {0, 14, 1000, {0, 0}},        {114, 200, 1000, {1, 2}},
      {113, 200, 1000, {0, 2}}, {5000, 5500, 1000, {45, 50}}, {109000, 200000, 1000, {990, 1000}},
      {0, 500, 3, {0, 3}},      {0, 500, 0, {0, 0}},          {300, 300, 1000, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible_span(14, 110, 100, c.begin, c.end, c.count), c.shown)
        << c.begin << "-" << c.end << " of " << c.count;
  }
}

TEST(ThumbnailOrder, VisibleNearestTheCurrentFirstThenAScreenEachSide) {
  using V = std::vector<std::size_t>;
  const struct {
    Span visible;
    std::size_t current, count;
    V order;
  } cases[] = {
      {{10, 14}, 12, 100, {12, 11, 13, 10, 14, 9, 15, 8, 16, 7, 17, 6}},
      {{10, 14}, 0, 100, {10, 11, 12, 13, 14, 9, 15, 8, 16, 7, 17, 6}},  // the current one off screen
      {{0, 3}, 1, 100, {1, 0, 2, 3, 4, 5}},                              // nothing before the first
      {{97, 100}, 99, 100, {99, 98, 97, 96, 95, 94}},                    // nor after the last
      {{0, 2}, 0, 2, {0, 1}},
      {{5, 5}, 5, 100, {}},
      {{0, 10}, 0, 4, {0, 1, 2, 3}},  // a span past the list's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thumbnail_order(c.visible, c.current, c.count), c.order)
        << c.visible.first << "-" << c.visible.end << " around " << c.current;
  }
}

// A folder of thousands: only the cells in view and about a screen around them are asked for, the
// ones in view first; after a jump to the end, those at the top are forgotten.
TEST_F(GridFrame, OnlyCellsInViewAndAScreenAroundThemWantThumbnails) {
  files = numbered_files(10000);
  index = 20;
  const auto run_with_requests = [&] {
    shell.frames([&](Frame& f) {
      draw(f);
      loader.send_thumbnail_requests(true);  // held: the test looks at what is asked, not answered
    });
  };
  run_with_requests();
  run_with_requests();  // the frame after the scroll to the current cell
  // 820 - 51 points of body show four rows of six around the current cell's row; as many each side.
  EXPECT_GE(loader.thumbs.size(), 3u * 3 * 6);
  EXPECT_LE(loader.thumbs.size(), 3u * 5 * 6);
  EXPECT_TRUE(loader.thumbs.contains(files[20]));
  EXPECT_FALSE(loader.thumbs.contains(files[200]));

  index = files.size() - 1;
  state.scroll_pending = true;
  run_with_requests();
  run_with_requests();
  EXPECT_LE(loader.thumbs.size(), 3u * 5 * 6);
  EXPECT_TRUE(loader.thumbs.contains(files.back()));
  EXPECT_FALSE(loader.thumbs.contains(files[20]));
}

TEST_F(FilmstripFrame, OnlyItemsInViewAndAScreenAroundThemWantThumbnails) {
  files = short_files(5000);
  index = 2500;
  for (const bool scroll : {true, false}) {
    shell.frames([&](Frame& f) {
      (void)show_carousel_panel(Rect{{0, top}, f.rect().max}, files, index, loader, scroll);
      loader.send_thumbnail_requests(true);
    });
  }
  // Twelve items of 108 points fit the 1260 points of the strip: about 36 are asked for.
  EXPECT_GE(loader.thumbs.size(), 30u);
  EXPECT_LE(loader.thumbs.size(), 42u);
  EXPECT_TRUE(loader.thumbs.contains(files[2500]));
  EXPECT_FALSE(loader.thumbs.contains(files[0]));
  EXPECT_FALSE(loader.thumbs.contains(files[2600]));
}

}  // namespace
}  // namespace kavlo
