/*
 * Checks the viewer's information bar. The pure text helpers for sizes, zoom and sort are tested
 * first, then the bar itself, drawn by info_bar in a headless shell whose drawn text and
 * rectangles the tests read back. The InfoBar fixture keeps every input of the bar as a field and
 * rebuilds the call from them in each frame. NarrowBar does the same for small windows showing the
 * longest toolbar. Buttons are found by their drawn label and clicked at its centre. Several
 * frames then run, and the last request other than None counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/shell/headless.h"
#include "viewer.h"

namespace kavlo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SizeText, Units) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},
      {1536, "1.5 KB"},    {1048575, "1024.0 KB"},  // still kilobytes, rounded up in the text
      {1048576, "1.0 MB"}, {11534336, "11.0 MB"},  {5ull << 40, "5242880.0 MB"},  // no larger unit
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(ZoomText, Modes) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float scale;
    bool fit, fit_to_window;
    const char* text;
  } cases[] = {
      {0.996f, false, false, "100%"},  // within the 100 % band
      {1.004f, false, false, "100%"},
      {0.994f, false, false, "99%"},
      {1.006f, false, false, "101%"},
      {0.125f, false, false, "13%"},  // half away from zero
      {2.5f, false, false, "250%"},
      {0.5f, true, false, "50% Fit"},
      {0.996f, true, false, "100% Fit"},
      {1.75f, false, true, "175% Fit Window"},
      {1.75f, true, true, "175% Fit Window"},  // fit to window wins over fit
      {kNaN, false, false, "0%"},
      {kNaN, true, false, "0% Fit"},
      {1e12f, false, false, "2147483647%"},  // saturates
  };
  for (const auto& c : cases)
    EXPECT_EQ(zoom_text(c.scale, c.fit, c.fit_to_window), c.text) << c.scale << " " << c.fit << c.fit_to_window;
}

TEST(SortText, LabelAndTooltipPerState) {
  const struct {
    SortBy sort_by;
    bool descending;
    const char* label;
    const char* first_line;
  } cases[] = {
      {SortBy::Filename, false, "\u21c5 Name \u2191", "Sort: Filename (A \u2192 Z)"},
      {SortBy::Filename, true, "\u21c5 Name \u2193", "Sort: Filename (Z \u2192 A)"},
      {SortBy::CreationDate, false, "\u21c5 Date \u2191", "Sort: Creation Date (Oldest first)"},
      {SortBy::CreationDate, true, "\u21c5 Date \u2193", "Sort: Creation Date (Newest first)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sort_label(c.sort_by, c.descending), c.label);
    EXPECT_EQ(sort_tooltip(c.sort_by, c.descending),
              std::string(c.first_line) + "\nClick: Cycle sort (O)\nRight-click: Reverse order (Shift+O)");
  }
}

// The drawn text tells word gaps only roughly: compare without spaces.
std::string without_spaces(std::string text) {
  // The text is taken by value, so erasing spaces leaves the caller's string unchanged.
  std::erase(text, ' ');
  return text;
}

// One information bar across the top of a 1280 x 820 window, with a 6000 x 4000 photo.
class InfoBar : public ::testing::Test {
 protected:
  // The 6000 × 4000 size and the 11534336-byte file appear in the row as "6000×4000, 11.0 MB".
  InfoBar() {
    image.name = "IMG_0042.jpg";
    image.width = 6000;
    image.height = 4000;
    image.file_size = 11534336;
  }

  // Runs one frame and returns what the bar requested in it.
  ActionRequest draw_once() {
    ActionRequest request;
    shell.frame([&](Frame& f) { request = draw(f); });
    return request;
  }

  // Clicks the button showing `label` and returns the request of the frame that completed it.
  // `held` is held at the click, `held_later` from then on, when the frames handle it.
  ActionRequest click(std::string_view label, PointerButton button = PointerButton::Primary, Modifiers held = {},
                      Modifiers held_later = {}) {
    // A fresh frame first, so the label's rectangle comes from the current layout.
    draw_once();
    const std::optional<Rect> box = shell.drawn_text_rect(label);
    EXPECT_TRUE(box) << label;
    // A missing label has already failed the test; an empty request keeps the caller going.
    if (!box) return {};
    shell.hold_modifiers(held);
    shell.click(button, box->center());
    shell.hold_modifiers(held_later);
    ActionRequest clicked;
    // The request may come out in any of the frames after the click, so the last one other than
    // None is kept.
    shell.frames([&](Frame& f) {
      const ActionRequest r = draw(f);
      if (r.action != AppAction::None) clicked = r;
    });
    // Modifiers are released so the next case starts with none held.
    shell.hold_modifiers({});
    return clicked;
  }

  bool shows(std::string_view text) {
    draw_once();
    return shell.drawn_text_rect(text).has_value();
  }

  ActionRequest draw(Frame& f) {
    // With with_image false the bar gets no image, as while one is still loading or absent.
    return info_bar(f.rect(), viewer, {name, with_image ? &image : nullptr, index, count, scale, loading, video},
                    f.input().pointer);
  }

  // The window is 1280 × 820 points; the other fields are defaults that each test may change
  // before drawing.
  HeadlessShell shell{{1280, 820}};
  Viewer viewer;
  LoadedImage image;
  std::string name = "IMG_0042.jpg";
  bool with_image = true;
  std::size_t index = 2;
  std::size_t count = 10;
  float scale = 0.18f;
  bool loading = false;
  std::optional<VideoInfo> video;
};

TEST_F(InfoBar, EveryButtonGivesItsAction) {
  // Save appears only while the view is turned, and the case list expects it.
  viewer.rotation = 90;  // so that Save is shown
  const struct {
    const char* label;
    PointerButton button;
    AppAction action;
  } cases[] = {
      {"\u26f6 Fullscreen", PointerButton::Primary, AppAction::ToggleFullscreen},
      {"\u25a6 Grid", PointerButton::Primary, AppAction::ToggleGrid},
      {"\u2606 Starred", PointerButton::Primary, AppAction::ToggleStarredFilter},
      {"\u21c5 Name", PointerButton::Primary, AppAction::CycleSort},
      {"\u21c5 Name", PointerButton::Secondary, AppAction::ReverseSort},
      {"\u21ba Rotate", PointerButton::Primary, AppAction::RotateClockwise},
      {"\u21c4 Flip", PointerButton::Primary, AppAction::FlipVideo},
      {"\U0001f4be Save (S)", PointerButton::Primary, AppAction::SaveOrientation},
      {"\u2922 Fit Window", PointerButton::Primary, AppAction::ToggleFitToWindow},
      {"\u2299 Fit", PointerButton::Primary, AppAction::FitToScreen},
      {"1:1", PointerButton::Primary, AppAction::ActualSize},
      {"\U0001f4c1 Open", PointerButton::Primary, AppAction::OpenFile},
      {"\U0001f5d1 Delete", PointerButton::Primary, AppAction::Delete},
      {"\u2699 Associate", PointerButton::Primary, AppAction::RegisterFileTypes},
  };
  for (const auto& c : cases) {
    const ActionRequest r = click(c.label, c.button);
    // Each click must give its action with arg_a at 0 and the other two values as shown, the same
    // for every button.
    EXPECT_EQ(r, (ActionRequest{c.action, 0, 0, 1})) << c.label << " gave " << int(r.action);
  }
}

TEST_F(InfoBar, SecondaryClickOnOtherButtonsDoesNothing) {
  // Only the sort button treats the secondary button as its own action.
  EXPECT_EQ(click("\u25a6 Grid", PointerButton::Secondary).action, AppAction::None);
}

// Shift counts as held at the click's own release, whenever the frame that handles it comes.
TEST_F(InfoBar, DeleteCarriesShiftHeldAtTheClickAsPermanently) {
  const struct {
    const char* name;
    bool shift_at_click;
    bool shift_after;
    uint8_t permanently;
  } cases[] = {
      {"no Shift", false, false, 0},
      {"Shift held", true, true, 1},
      {"Shift pressed just after the click", false, true, 0},
      {"Shift released just after the click", true, false, 1},
  };
  for (const auto& c : cases) {
    const ActionRequest r =
        click("\U0001f5d1 Delete", PointerButton::Primary, {.shift = c.shift_at_click}, {.shift = c.shift_after});
    EXPECT_EQ(r.action, AppAction::Delete) << c.name;
    EXPECT_EQ(r.arg_a, c.permanently) << c.name;
  }
}

TEST_F(InfoBar, SaveShownOnlyWhileTheViewIsTurned) {
  const struct {
    int32_t rotation;
    bool shown;
  } cases[] = {{0, false}, {90, true}, {-90, true}, {180, true}, {360, false}, {-720, false}, {450, true}};
  for (const auto& c : cases) {
    viewer.rotation = c.rotation;
    EXPECT_EQ(shows("Save (S)"), c.shown) << c.rotation;
  }
}

TEST_F(InfoBar, DeleteAbsentForAnEmptyList) {
  // With no entries there is nothing to delete; a single entry brings the button back.
  count = 0;
  index = 0;
  EXPECT_FALSE(shows("Delete"));
  count = 1;
  EXPECT_TRUE(shows("Delete"));
}

TEST_F(InfoBar, StarredLabelFollowsTheFilter) {
  // Turning the filter on changes the label's symbol, and the old symbol is no longer drawn
  // anywhere.
  EXPECT_TRUE(shows("\u2606 Starred"));
  viewer.filter_shown = true;
  EXPECT_TRUE(shows("\u2605 Starred"));
  EXPECT_FALSE(shows("\u2606 Starred"));
}

TEST_F(InfoBar, SortLabelFollowsTheSortState) {
  viewer.sort_by_shown = SortBy::CreationDate;
  viewer.descending_shown = true;
  EXPECT_TRUE(shows("\u21c5 Date \u2193"));
}

TEST_F(InfoBar, RowTexts) {
  struct Case {
    const char* what;
    bool with_image;
    bool loading;
    std::optional<VideoInfo> video;
    std::size_t index, count;
    const char* name;
    const char* row;
  };
  // 65.4 seconds reads as 01:05 and 2097152 bytes as 2.0 MB. The position is one-based, so index 4
  // of 5 shows "5/5". The "nothing" case still shows "1/0", and its row runs straight into the
  // toolbar.
  const VideoInfo clip{1920, 1080, 65.4, 2097152};
  const Case cases[] = {
      {"photo", true, false, {}, 2, 10, "IMG_0042.jpg", "kavlo | 3/10 IMG_0042.jpg (6000\u00d74000, 11.0 MB, 18% Fit)"},
      {"loading", false, true, {}, 0, 1, "big.tif", "kavlo | 1/1 big.tif (Loading...)"},
      {"video", false, true, clip, 4, 5, "clip.mp4", "kavlo | 5/5 clip.mp4 (1920\u00d71080, 2.0 MB, 01:05, Video)"},
      {"video over a still", true, false, clip, 4, 5, "clip.mp4",
       "kavlo | 5/5 clip.mp4 (1920\u00d71080, 2.0 MB, 01:05, Video)"},
      {"nothing", false, false, {}, 0, 0, "No starred images", "kavlo | 1/0 No starred images \u26f6 Fullscreen"},
  };
  for (const Case& c : cases) {
    with_image = c.with_image;
    loading = c.loading;
    video = c.video;
    index = c.index;
    count = c.count;
    name = c.name;
    draw_once();
    // Only the start of the drawn text is compared, so the toolbar after the row does not matter.
    EXPECT_THAT(without_spaces(shell.drawn_text()), StartsWith(without_spaces(c.row))) << c.what;
  }
}

TEST_F(InfoBar, ZoomOutsideFitModes) {
  // Without fit the zoom carries no suffix, and 0.996 falls in the 100% band.
  viewer.fit = false;
  scale = 0.996f;
  draw_once();
  EXPECT_THAT(without_spaces(shell.drawn_text()), HasSubstr("11.0MB,100%)"));
}

TEST_F(InfoBar, ToolbarRunsFromTheRightEndLeftwards) {
  draw_once();
  const char* order[] = {"\u26f6 Fullscreen", "\u25a6 Grid",       "\u2606 Starred", "\u21c5 Name", "\u21ba Rotate",
                         "\u21c4 Flip",       "\u2922 Fit Window", "\u2299 Fit",     "1:1",         "\U0001f4c1 Open",
                         "\U0001f5d1 Delete", "\u2699 Associate"};
  const std::optional<Rect> first = shell.drawn_text_rect(order[0]);
  ASSERT_TRUE(first);
  // The first label ends just inside the row's right end (the button's padding and the inset).
  EXPECT_LT(first->max.x, 1280.0f - 14.0f);
  EXPECT_GT(first->max.x, 1280.0f - 14.0f - 12.0f);
  float right_of_previous = first->min.x;
  for (const char* label : order) {
    const std::optional<Rect> box = shell.drawn_text_rect(label);
    ASSERT_TRUE(box) << label;
    if (label != order[0]) {
      // Each label must end left of where the one before it began, so the buttons run right to
      // left in the listed order.
      EXPECT_LT(box->max.x, right_of_previous) << label;
    }
    right_of_previous = box->min.x;
    // Inside the 42-point bar, centred on its middle.
    EXPECT_NEAR((box->min.y + box->max.y) / 2, 21.0f, 3.0f) << label;
  }
}

TEST_F(InfoBar, TooltipsOnHover) {
  const struct {
    const char* label;
    const char* tooltip;
  } cases[] = {
      {"\u21c5 Name", "Sort: Filename (A \u2192 Z) Click: Cycle sort (O) Right-click: Reverse order (Shift+O)"},
      {"\U0001f5d1 Delete", "Move to Trash (Del) Permanently Delete (Shift+Del)"},
  };
  for (const auto& c : cases) {
    draw_once();
    const std::optional<Rect> box = shell.drawn_text_rect(c.label);
    ASSERT_TRUE(box) << c.label;
    shell.move_pointer(box->center());
    // Tooltips appear after the pointer rests a moment.
    shell.set_frame_time(0.5f);
    for (int i = 0; i < 3; ++i) draw_once();
    EXPECT_THAT(without_spaces(shell.drawn_text()), HasSubstr(without_spaces(c.tooltip))) << c.label;
    // The pointer leaves and a normal-length frame runs, so the next case starts with no tooltip
    // showing.
    shell.pointer_left();
    shell.set_frame_time(1.0f / 60);
    draw_once();
  }
}

// The file name is plain text, so clicking it requests nothing.
TEST_F(InfoBar, ClickOnTheTextsAsksNothing) { EXPECT_EQ(click("IMG_0042.jpg").action, AppAction::None); }

// The bar of a window `width` points wide, with the longest toolbar (Save and Delete shown).
struct NarrowBar {
  // The bar is given a fixed 360-point height; only the width varies between cases.
  explicit NarrowBar(float width) : shell{{width, 360}}, width(width) {
    viewer.rotation = 90;
    image.width = 6000;
    image.height = 4000;
    image.file_size = 11534336;
  }
  ActionRequest draw(Frame& f) {
    return info_bar(f.rect(), viewer,
                    {"IMG_20240612_184512_HDR_panorama.jpg", &image, 2, 10, 0.18f, false, std::nullopt},
                    f.input().pointer);
  }
  void draw() {
    shell.frame([&](Frame& f) { draw(f); });
  }
  // No frame is drawn before the click, so the caller must have drawn one for the position to
  // match.
  ActionRequest click(ImVec2 at, PointerButton button = PointerButton::Primary) {
    shell.click(button, at);
    ActionRequest clicked;
    shell.frames([&](Frame& f) {
      const ActionRequest r = draw(f);
      if (r.action != AppAction::None) clicked = r;
    });
    return clicked;
  }
  HeadlessShell shell;
  float width;
  Viewer viewer;
  LoadedImage image;
};

TEST(NarrowInfoBar, EveryButtonStaysReachableAndTheNameGivesWay) {
  const struct {
    const char* symbol;
    PointerButton button;
    AppAction action;
  } buttons[] = {
      {"\u26f6", PointerButton::Primary, AppAction::ToggleFullscreen},
      {"\u25a6", PointerButton::Primary, AppAction::ToggleGrid},
      {"\u2606", PointerButton::Primary, AppAction::ToggleStarredFilter},
      {"\u21c5", PointerButton::Primary, AppAction::CycleSort},
      {"\u21c5", PointerButton::Secondary, AppAction::ReverseSort},
      {"\u21ba", PointerButton::Primary, AppAction::RotateClockwise},
      {"\u21c4", PointerButton::Primary, AppAction::FlipVideo},
      {"\U0001f4be", PointerButton::Primary, AppAction::SaveOrientation},
      {"\u2922", PointerButton::Primary, AppAction::ToggleFitToWindow},
      {"\u2299", PointerButton::Primary, AppAction::FitToScreen},
      {"1:1", PointerButton::Primary, AppAction::ActualSize},
      {"\U0001f4c1", PointerButton::Primary, AppAction::OpenFile},
      {"\U0001f5d1", PointerButton::Primary, AppAction::Delete},
      {"\u2699", PointerButton::Primary, AppAction::RegisterFileTypes},
  };
  const struct {
    float width;
    bool full_labels;
    bool name_whole;
  } sizes[] = {{500, false, false}, {700, false, true}, {1000, true, false}, {1600, true, true}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " points wide");
    NarrowBar bar(size.width);
    bar.draw();
    const std::optional<Rect> leftmost = bar.shell.drawn_text_rect("\u2699");
    // The name is found by its start, which is drawn even when the rest is cut.
    const std::optional<Rect> name = bar.shell.drawn_text_rect("IMG_2024");
    ASSERT_TRUE(leftmost && name);
    EXPECT_EQ(bar.shell.drawn_text_rect("Fullscreen").has_value(), size.full_labels);
    EXPECT_EQ(bar.shell.drawn_text_rect("panorama.jpg").has_value(), size.name_whole);
    // Whatever is left of the name ends before the toolbar begins.
    const std::optional<Rect> cut = bar.shell.drawn_text_rect("\u2026");
    if (!size.name_whole) {
      EXPECT_TRUE(cut);
    }
    // The name, cut or whole, must end more than 4 points before the leftmost button begins.
    EXPECT_LT((cut ? cut->max.x : name->max.x), leftmost->min.x - 4);
    for (const auto& b : buttons) {
      // Redrawing after each click keeps the button rectangles taken from the current frame.
      bar.draw();
      const std::optional<Rect> box = bar.shell.drawn_text_rect(b.symbol);
      ASSERT_TRUE(box) << b.symbol;
      EXPECT_GE(box->min.x, 0.0f);
      EXPECT_LE(box->max.x, size.width);
      EXPECT_EQ(bar.click(box->center(), b.button).action, b.action) << b.symbol;
    }
  }
}

TEST(NarrowInfoBar, SymbolsAloneTellTheirLabelInTheTooltip) {
  NarrowBar bar(500);
  bar.draw();
  const std::optional<Rect> box = bar.shell.drawn_text_rect("\u2922");
  ASSERT_TRUE(box);
  bar.shell.move_pointer(box->center());
  bar.shell.set_frame_time(0.5f);
  for (int i = 0; i < 3; ++i) bar.draw();
  // At 500 points only the symbol is drawn, so the tooltip begins with the missing label.
  EXPECT_THAT(without_spaces(bar.shell.drawn_text()), HasSubstr(without_spaces("Fit Window Fit to Window (Ctrl+F)")));
}

// Whether the last frame drew a vertex of this colour.
bool drew_colour(const ImDrawData& data, ImU32 colour) {
  // Every vertex in every command list of the last frame is scanned.
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer)
      if (v.col == colour) return true;
  return false;
}

TEST_F(InfoBar, HoveredButtonsTakeTheSchemesFillAndOutline) {
  const ImU32 toolkit_hovered = ImGui::GetColorU32(ImGuiCol_ButtonHovered);
  for (const char* label : {"\U0001f5d1 Delete", "\u25a6 Grid"}) {
    draw_once();
    const std::optional<Rect> box = shell.drawn_text_rect(label);
    ASSERT_TRUE(box) << label;
    // Before any hover, the scheme's hovered fill must not be drawn at all.
    EXPECT_FALSE(drew_colour(shell.draw_data(), kHoveredFill));
    shell.move_pointer(box->center());
    // Two frames run after the move so that the hover state has settled before the colours are
    // checked.
    draw_once();
    draw_once();
    EXPECT_TRUE(drew_colour(shell.draw_data(), kHoveredFill)) << label;
    EXPECT_TRUE(drew_colour(shell.draw_data(), kHoveredOutline)) << label;
    // The toolkit's own hovered button colour must not appear, so the scheme's colours replace it
    // rather than being drawn on top of it.
    EXPECT_FALSE(drew_colour(shell.draw_data(), toolkit_hovered)) << label;
    // The pointer leaves so the next label starts unhovered.
    shell.pointer_left();
  }
}

}  // namespace
}  // namespace kavlo
