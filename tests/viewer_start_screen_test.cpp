/*
 * Checks the start screen drawn when nothing is open, in a windowless 1280 x 820 shell.
 * start_card_size turns a view rectangle into a card size, and show_start_screen draws the card
 * each frame and returns an ActionRequest, which is None unless a button was clicked. The fixture
 * first draws one frame so that the drawn texts and their rectangles are known, then clicks a
 * label's centre and runs frames until a request appears. The tests cover each button's action,
 * drawing without a click, the order of the texts and where they sit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/shell/headless.h"
#include "viewer.h"

namespace kavlo {
namespace {

TEST(StartCard, SizeFollowsTheView) {
  // The card is the view less 40 on each axis, capped at 480 x 320: 300 x 200 gives 260 x 160, 519
  // x 359 gives 479 x 319, and 520 x 360 is the smallest view that reaches the cap.
  const struct {
    ImVec2 view, card;
  } cases[] = {
      {{300, 200}, {260, 160}},
      {{1920, 1080}, {480, 320}},
      {{520, 360}, {480, 320}},
      {{519, 359}, {479, 319}},
  };
  for (const auto& c : cases) {
    // The view starts at (100, 50) rather than the origin, so only its size may decide the card.
    const ImVec2 card = start_card_size(Rect{{100, 50}, {100 + c.view.x, 50 + c.view.y}});
    EXPECT_EQ(card.x, c.card.x) << c.view.x;
    EXPECT_EQ(card.y, c.card.y) << c.view.y;
  }
}

// Drops every space so that the comparison checks the words and their order, not how the drawn
// pieces were joined or spaced.
std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

class StartScreen : public ::testing::Test {
 protected:
  ActionRequest draw_once() {
    ActionRequest request;
    shell.frame([&](Frame& f) { request = show_start_screen(f.rect()); });
    return request;
  }

  // Drawing first is needed because the label's rectangle comes from the last drawn frame; a label
  // that isn't found fails the test and yields an empty request. Among the frames after the click,
  // a later request that isn't None replaces an earlier one.
  ActionRequest click(std::string_view label) {
    draw_once();
    const std::optional<Rect> box = shell.drawn_text_rect(label);
    EXPECT_TRUE(box) << label;
    if (!box) return {};
    shell.click(PointerButton::Primary, box->center());
    ActionRequest clicked;
    shell.frames([&](Frame& f) {
      const ActionRequest r = show_start_screen(f.rect());
      if (r.action != AppAction::None) clicked = r;
    });
    return clicked;
  }

  HeadlessShell shell{{1280, 820}};
};

TEST_F(StartScreen, ButtonsGiveTheirActions) {
  const struct {
    const char* label;
    AppAction action;
  } cases[] = {
      {"Open File...", AppAction::OpenFile},
      {"Open Folder...", AppAction::OpenFolder},
      {"Register File Types", AppAction::RegisterFileTypes},
  };
  for (const auto& c : cases) EXPECT_EQ(click(c.label), (ActionRequest{c.action, 0, 0, 1})) << c.label;
}

TEST_F(StartScreen, NothingAskedWithoutAClick) {
  EXPECT_EQ(draw_once(), ActionRequest{});
  // The drag and drop line is text, not a button, so clicking it asks for nothing.
  EXPECT_EQ(click("Drag & drop photos or videos here"), ActionRequest{});
}

TEST_F(StartScreen, CardTextsInOrder) {
  draw_once();
  EXPECT_EQ(without_spaces(shell.drawn_text()),
            without_spaces(
                "kavlo Minimalist Modern Photo & Video Viewer Drag & drop photos or videos here "
                "Open File... Open Folder... Register File Types "
                "Shortcuts: \u2190 / \u2192: Nav | Space: Play/Pause | e: Next Frame | Shift/Alt/Ctrl + \u2190/\u2192: "
                "Jump | Ctrl+\u2191/\u2193: Volume | M: Mute | R / L: Rotate | Wheel: Zoom"));
}

TEST_F(StartScreen, ContentCentredAndInsideTheCard) {
  // With the window 1280 x 820, the card spans (1280 - 480) / 2 = 400 to 880 and (820 - 320) / 2 =
  // 250 to 570, so the content's centre line is x = 640.
  draw_once();
  // A 480 x 320 card in the middle of the window; its content is inset by 24.
  const Rect content{{400 + 24, 250 + 24}, {880 - 24, 570 - 24}};
  for (const char* text : {"kavlo", "Minimalist Modern Photo & Video Viewer", "Drag & drop photos or videos here",
                           "Open Folder...", "Shortcuts:", "Wheel: Zoom"}) {
    const std::optional<Rect> box = shell.drawn_text_rect(text);
    ASSERT_TRUE(box) << text;
    EXPECT_TRUE(content.contains(box->min) && content.contains(box->max)) << text;
  }
  for (const char* text : {"kavlo", "Drag & drop photos or videos here"}) {
    const std::optional<Rect> box = shell.drawn_text_rect(text);
    EXPECT_NEAR(box->center().x, 640.0f, 2.0f) << text;
  }
  const std::optional<Rect> first_button = shell.drawn_text_rect("Open File...");
  const std::optional<Rect> last_button = shell.drawn_text_rect("Register File Types");
  // The row of buttons is centred as a whole: the first button's left end and the last one's right
  // end lie equally far from x = 640.
  EXPECT_NEAR((first_button->min.x + last_button->max.x) / 2, 640.0f, 2.0f);
  EXPECT_NEAR(first_button->center().y, last_button->center().y, 0.5f);
  // The summary is wrapped at the content width: it takes more than one line.
  const std::optional<Rect> first = shell.drawn_text_rect("Shortcuts:");
  const std::optional<Rect> last = shell.drawn_text_rect("Wheel: Zoom");
  EXPECT_GT(last->min.y, first->max.y);
}

}  // namespace
}  // namespace kavlo
