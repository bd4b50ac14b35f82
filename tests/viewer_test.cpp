// One frame of the single-image view in the windowless shell.
#include <gtest/gtest.h>

#include "platform/shell/headless.h"
#include "viewer.h"

namespace kavlo {
namespace {

// A 2000 x 1000 picture in a 1000 x 600 window: fitted at 0.5.
struct ViewerFrame : testing::Test {
  HeadlessShell shell{ImVec2(1000, 600)};
  Viewer viewer;
  LoadedImage image;
  Texture texture;
  std::size_t count = 3;
  bool loading = false;
  ViewMode mode = ViewMode::Maximized;
  ActionRequest last;

  ViewerFrame() {
    image.name = "wide.png";
    image.width = 2000;
    image.height = 1000;
    image.image = RgbaImage{2000, 1000, PixelBytes(2000 * 1000 * 4, 200)};
    texture = shell.ui().load_texture(image.name, image.image);
    shell.frame([&](Frame& f) { draw(f); });  // the toolkit knows its windows from the second frame on
  }
  void draw(Frame& f, bool with_picture = true) {
    last = show_viewer(f, f.rect(), viewer, "wide.png", with_picture ? &image : nullptr,
                       with_picture ? &texture : nullptr, 0, count, mode, loading);
  }
  // Runs frames until the queued input is used; the first request that was not None.
  ActionRequest run(bool with_picture = true) {
    ActionRequest first;
    shell.frames([&](Frame& f) {
      draw(f, with_picture);
      if (first.action == AppAction::None) first = last;
    });
    return first;
  }
};

TEST(WheelJump, CountGrowsWithTheMovement) {
  const std::pair<float, uint64_t> cases[] = {{0.2f, 1}, {39.9f, 1}, {40, 2}, {79, 2}, {80, 3},
                                              {139, 3}, {140, 5}, {219, 5}, {220, 8}, {900, 8}};
  for (auto [amount, n] : cases) EXPECT_EQ(wheel_jump_count(amount), n) << amount;
}

TEST_F(ViewerFrame, PictureIsDrawnFittedAndWheelZoomsIt) {
  shell.move_pointer(ImVec2(500, 300));
  run();
  EXPECT_TRUE(shell.drew_texture(texture.id()));
  EXPECT_TRUE(viewer.fit);
  shell.wheel(1);
  run();
  EXPECT_FALSE(viewer.fit);
  EXPECT_GT(viewer.zoom, 0.5f);
}

TEST_F(ViewerFrame, WheelWithSecondaryButtonJumps) {
  shell.move_pointer(ImVec2(500, 300));
  shell.press(PointerButton::Secondary);
  shell.wheel(-1);
  const ActionRequest r = run();
  EXPECT_EQ(r.action, AppAction::Next);
  EXPECT_GE(r.repeat, 1u);
  ASSERT_TRUE(viewer.toast);
  EXPECT_TRUE(viewer.toast->text.starts_with("\u23e9 +"));
  EXPECT_TRUE(viewer.fit);  // no zoom

  viewer.fit_to_window = true;  // the jump works also under fit-to-window
  shell.wheel(1);
  EXPECT_EQ(run().action, AppAction::Previous);
  shell.release(PointerButton::Secondary);
  shell.wheel(1);
  EXPECT_EQ(run().action, AppAction::None);
  EXPECT_TRUE(viewer.fit);  // the plain wheel does nothing under fit-to-window
}

TEST_F(ViewerFrame, DoubleClickTogglesFullscreenExceptOnTheStar) {
  shell.double_click(PointerButton::Primary, ImVec2(500, 300));
  EXPECT_EQ(run().action, AppAction::ToggleFullscreen);
  shell.double_click(PointerButton::Primary, ImVec2(1000 - 52, 82));
  EXPECT_EQ(run().action, AppAction::ToggleStar);
}

TEST_F(ViewerFrame, ArrowsAndStarGiveRequests) {
  shell.click(PointerButton::Primary, ImVec2(54, 300));
  EXPECT_EQ(run(), (ActionRequest{AppAction::Previous, 0, 0, 1}));
  shell.click(PointerButton::Primary, ImVec2(1000 - 54, 300));
  EXPECT_EQ(run(), (ActionRequest{AppAction::Next, 0, 0, 1}));
  shell.click(PointerButton::Primary, ImVec2(1000 - 52, 82));
  EXPECT_EQ(run(), (ActionRequest{AppAction::ToggleStar, 0, 0, 1}));
}

TEST_F(ViewerFrame, DragPansOnlyOutsideFit) {
  shell.move_pointer(ImVec2(500, 300));
  shell.press(PointerButton::Primary);
  shell.move_pointer(ImVec2(540, 320));
  shell.release(PointerButton::Primary);
  run();
  EXPECT_FLOAT_EQ(viewer.pan.x, 0.0f);

  viewer.fit = false;
  viewer.zoom = 1.0f;
  shell.move_pointer(ImVec2(500, 300));
  shell.press(PointerButton::Primary);
  run();
  for (ImVec2 p : {ImVec2(520, 300), ImVec2(540, 320), ImVec2(560, 330)}) {
    shell.move_pointer(p);
    run();
  }
  shell.release(PointerButton::Primary);
  run();
  EXPECT_GT(viewer.pan.x, 0.0f);
  EXPECT_GT(viewer.pan.y, 0.0f);
  EXPECT_LE(viewer.pan.x, 60.0f);
}

TEST_F(ViewerFrame, LoadingTextAndNoZoomWithoutPicture) {
  loading = true;
  shell.move_pointer(ImVec2(500, 300));
  shell.wheel(1);
  run(false);
  EXPECT_NE(shell.drawn_text().find("Loading wide.png..."), std::string::npos) << shell.drawn_text();
  EXPECT_TRUE(viewer.fit);
}

TEST_F(ViewerFrame, ToastIsDrawnUntilItsTimeIsUp) {
  viewer.show_status("Hello there", 5.0f);
  run();
  EXPECT_NE(shell.drawn_text().find("Hello there"), std::string::npos);
  viewer.show_status("Gone", 0.0f);
  run();
  EXPECT_FALSE(viewer.toast);
  EXPECT_EQ(shell.drawn_text().find("Gone"), std::string::npos);
}

TEST_F(ViewerFrame, EmptyListShowsStartCardOrFilterMessage) {
  count = 0;
  viewer.show_status("kept", 5.0f);
  run(false);
  EXPECT_NE(shell.drawn_text().find("Drag & drop photos"), std::string::npos) << shell.drawn_text();
  EXPECT_EQ(shell.drawn_text().find("kept"), std::string::npos);
  EXPECT_TRUE(viewer.toast);  // neither drawn nor expired

  viewer.filter_shown = true;
  run(false);
  EXPECT_NE(shell.drawn_text().find("No starred images in this folder"), std::string::npos);
}

TEST_F(ViewerFrame, StartCardButtonsGiveRequests) {
  count = 0;
  run(false);  // lay the card out once
  // The buttons' row lies below the card's texts; find each button by clicking along the row.
  std::vector<AppAction> seen;
  for (float x = 250; x <= 750; x += 10) {
    for (float y = 300; y <= 360; y += 10) {
      shell.click(PointerButton::Primary, ImVec2(x, y));
      const AppAction a = run(false).action;
      if (a != AppAction::None && (seen.empty() || seen.back() != a)) seen.push_back(a);
    }
  }
  EXPECT_EQ(seen, (std::vector<AppAction>{AppAction::OpenFile, AppAction::OpenFolder, AppAction::RegisterFileTypes}));
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

TEST_F(ViewerFrame, InfoBarShowsDetailsAndItsButtonsGiveRequests) {
  mode = ViewMode::Normal;
  image.file_size = 2048;
  run();
  const std::string text = shell.drawn_text();
  EXPECT_NE(text.find("1/3"), std::string::npos) << text;
  // 1000 points leave the details no room for their end beside the toolbar.
  EXPECT_NE(text.find("(2000\u00d71000, 2.0 KB, 50% \u2026"), std::string::npos) << text;
  EXPECT_EQ(text.find("Save (S)"), std::string::npos);  // no rotation to save

  const std::pair<const char*, AppAction> buttons[] = {
      {"Grid", AppAction::ToggleGrid}, {"Fit Window", AppAction::ToggleFitToWindow}, {"1:1", AppAction::ActualSize},
      {"Open", AppAction::OpenFile},   {"Delete", AppAction::Delete}};
  for (auto [label, action] : buttons) {
    SCOPED_TRACE(label);
    const auto where = shell.drawn_text_rect(label);
    ASSERT_TRUE(where);
    shell.click(PointerButton::Primary, where->center());
    EXPECT_EQ(run().action, action);
  }
  viewer.rotation = -90;
  run();
  EXPECT_NE(shell.drawn_text().find("Save (S)"), std::string::npos);
}

TEST_F(ViewerFrame, InfoBarInFullScreenOnlyNearTheTop) {
  shell.move_pointer(ImVec2(500, 300));
  run();
  EXPECT_EQ(shell.drawn_text().find("1/3"), std::string::npos);
  shell.move_pointer(ImVec2(500, 10));
  run();
  EXPECT_NE(shell.drawn_text().find("1/3"), std::string::npos);
}

}  // namespace
}  // namespace kavlo
