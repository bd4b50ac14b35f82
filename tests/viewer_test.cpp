// One frame of the single-image view in the windowless shell.
#include <gtest/gtest.h>

#include "platform/shell/headless.h"
#include "viewer.h"

namespace kavlo {
namespace {

// A 2000 x 1000 picture in a 1000 x 600 window: fitted at 0.5.
struct ViewerFrame : testing::Test {
  // The fit zoom follows from these sizes: 1000 / 2000 = 0.5 across is smaller than 600 / 1000 =
  // 0.6 down, so the tests expect 0.5 and a 50% readout.
  HeadlessShell shell{ImVec2(1000, 600)};
  Viewer viewer;
  LoadedImage image;
  Texture texture;
  TexturePiece piece;
  // Number of files in the list; with index 0 the info bar shows it as 1/3, and 0 replaces the
  // picture with the start card.
  std::size_t count = 3;
  bool loading = false;
  ViewMode mode = ViewMode::Maximized;
  ActionRequest last;

  ViewerFrame() {
    image.name = "wide.png";
    image.width = 2000;
    image.height = 1000;
    // Four bytes per pixel, every byte 200.
    image.image = RgbaImage{2000, 1000, PixelBytes(2000 * 1000 * 4, 200)};
    texture = shell.ui().load_texture(image.name, image.image);
    piece.id = texture.id();
    shell.frame([&](Frame& f) { draw(f); });  // the toolkit knows its windows from the second frame on
  }
  // Without a picture, the frame gets a null image and no texture pieces, as while loading; the
  // returned request is kept in last for run.
  void draw(Frame& f, bool with_picture = true) {
    last =
        show_viewer(f, f.rect(), viewer,
                    {"wide.png", with_picture ? &image : nullptr,
                     with_picture ? std::span(&piece, 1) : std::span<const TexturePiece>(), 0, count, mode, loading});
  }
  // Runs frames until the queued input is used; the first request that was not None.
  ActionRequest run(bool with_picture = true) {
    // The input is used in one of the frames and the later frames return None, so only the first
    // request that isn't None is kept.
    ActionRequest first;
    shell.frames([&](Frame& f) {
      draw(f, with_picture);
      if (first.action == AppAction::None) first = last;
    });
    return first;
  }
};

TEST(WheelJump, CountGrowsWithTheMovement) {
  // The thresholds read from the cases: under 40 gives 1, 40 to 79 gives 2, 80 to 139 gives 3, 140
  // to 219 gives 5, and 220 or more stays at 8.
  const std::pair<float, uint64_t> cases[] = {{0.2f, 1}, {39.9f, 1}, {40, 2},  {79, 2},  {80, 3},
                                              {139, 3},  {140, 5},   {219, 5}, {220, 8}, {900, 8}};
  for (auto [amount, n] : cases) EXPECT_EQ(wheel_jump_count(amount), n) << amount;
}

TEST_F(ViewerFrame, PictureIsDrawnFittedAndWheelZoomsIt) {
  // With the pointer over the picture, one wheel notch leaves fit and raises the zoom above the
  // fitted 0.5.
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
  // Holding the secondary button turns the wheel into a jump: down asks for Next and up for
  // Previous, with a toast and no change of zoom.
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
  // Once the button is released, the wheel is a plain zoom again, which fit-to-window ignores.
  shell.release(PointerButton::Secondary);
  shell.wheel(1);
  EXPECT_EQ(run().action, AppAction::None);
  EXPECT_TRUE(viewer.fit);  // the plain wheel does nothing under fit-to-window
}

TEST_F(ViewerFrame, DoubleClickTogglesFullscreenExceptOnTheStar) {
  // (948, 82) is where the star is drawn near the top right; a double click there gives
  // ToggleStar, and elsewhere it gives ToggleFullscreen.
  shell.double_click(PointerButton::Primary, ImVec2(500, 300));
  EXPECT_EQ(run().action, AppAction::ToggleFullscreen);
  shell.double_click(PointerButton::Primary, ImVec2(1000 - 52, 82));
  EXPECT_EQ(run().action, AppAction::ToggleStar);
}

TEST_F(ViewerFrame, ArrowsAndStarGiveRequests) {
  // The arrows sit 54 points in from each side, on the vertical middle; each click gives exactly
  // one request with the fields shown.
  shell.click(PointerButton::Primary, ImVec2(54, 300));
  EXPECT_EQ(run(), (ActionRequest{AppAction::Previous, 0, 0, 1}));
  shell.click(PointerButton::Primary, ImVec2(1000 - 54, 300));
  EXPECT_EQ(run(), (ActionRequest{AppAction::Next, 0, 0, 1}));
  shell.click(PointerButton::Primary, ImVec2(1000 - 52, 82));
  EXPECT_EQ(run(), (ActionRequest{AppAction::ToggleStar, 0, 0, 1}));
}

TEST_F(ViewerFrame, DragPansOnlyOutsideFit) {
  // In fit, a drag leaves the pan at zero.
  shell.move_pointer(ImVec2(500, 300));
  shell.press(PointerButton::Primary);
  shell.move_pointer(ImVec2(540, 320));
  shell.release(PointerButton::Primary);
  run();
  EXPECT_FLOAT_EQ(viewer.pan.x, 0.0f);

  // At zoom 1, the press gets a frame of its own and then each move is run, so the drag is seen
  // step by step; the pointer travels 60 right and 30 down, so pan.x lies in (0, 60].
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
  // Without a picture, a loading message names the file and the wheel has nothing to zoom, so fit
  // stays.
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
  // A toast of 0 seconds has expired by the next frame: it is cleared and never drawn.
  viewer.show_status("Gone", 0.0f);
  run();
  EXPECT_FALSE(viewer.toast);
  EXPECT_EQ(shell.drawn_text().find("Gone"), std::string::npos);
}

TEST_F(ViewerFrame, EmptyListShowsStartCardOrFilterMessage) {
  // With no files, the start card takes the view and the toast is neither drawn nor aged; with
  // filter_shown, a message explains the empty list instead.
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
  // Clicks on a 10-point grid over the row, one frame each. An action is recorded only when it
  // differs from the last one recorded, so several hits on one button count once and the list
  // names the buttons from left to right.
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
  // Normal mode shows the info bar at all times; 2048 bytes read as 2.0 KB and the fitted zoom as
  // 50%.
  mode = ViewMode::Normal;
  image.file_size = 2048;
  run();
  const std::string text = shell.drawn_text();
  EXPECT_NE(text.find("1/3"), std::string::npos) << text;
  // 1000 points leave the details no room for their end beside the toolbar.
  EXPECT_NE(text.find("(2000\u00d71000, 2.0 KB, 50% \u2026"), std::string::npos) << text;
  EXPECT_EQ(text.find("Save (S)"), std::string::npos);  // no rotation to save

  const std::pair<const char*, AppAction> buttons[] = {{"Grid", AppAction::ToggleGrid},
                                                       {"Fit Window", AppAction::ToggleFitToWindow},
                                                       {"1:1", AppAction::ActualSize},
                                                       {"Open", AppAction::OpenFile},
                                                       {"Delete", AppAction::Delete}};
  // Each button is clicked at the centre of its drawn label and must give its own request.
  for (auto [label, action] : buttons) {
    SCOPED_TRACE(label);
    const auto where = shell.drawn_text_rect(label);
    ASSERT_TRUE(where);
    shell.click(PointerButton::Primary, where->center());
    EXPECT_EQ(run().action, action);
  }
  // Any rotation other than 0 offers Save.
  viewer.rotation = -90;
  run();
  EXPECT_NE(shell.drawn_text().find("Save (S)"), std::string::npos);
}

TEST_F(ViewerFrame, InfoBarInFullScreenOnlyNearTheTop) {
  // Maximized is the fixture's mode: there the bar is drawn only while the pointer is near the
  // top, so it appears at y = 10 but not at y = 300.
  shell.move_pointer(ImVec2(500, 300));
  run();
  EXPECT_EQ(shell.drawn_text().find("1/3"), std::string::npos);
  shell.move_pointer(ImVec2(500, 10));
  run();
  EXPECT_NE(shell.drawn_text().find("1/3"), std::string::npos);
}

// Where the last frame drew a texture: the box around its vertices and the place of its texture
// coordinate (0, v) with the least v, the top-left corner of the rows it holds.
struct DrawnQuad {
  // Starts inverted so that the first vertex sets both corners; a texture that wasn't drawn leaves
  // it inverted, which area() reads as zero.
  Rect box{ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f)};
  ImVec2 origin;
  // Any vertex with u = 0 and v below 2 replaces this start value, so the first such vertex is
  // always taken.
  float origin_v = 2;
};

// Walks every command of every list that uses the texture and every index it draws, growing the
// box and keeping the position of the u = 0 vertex with the least v.
DrawnQuad drawn_quad(const ImDrawData& data, ImTextureID id) {
  DrawnQuad quad;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.TextureId != id) continue;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // Index values are relative to the command's VtxOffset, and IdxOffset locates the
        // command's first index.
        const ImDrawVert& v = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i)])];
        quad.box.min = ImVec2(std::min(quad.box.min.x, v.pos.x), std::min(quad.box.min.y, v.pos.y));
        quad.box.max = ImVec2(std::max(quad.box.max.x, v.pos.x), std::max(quad.box.max.y, v.pos.y));
        if (v.uv.x == 0 && v.uv.y < quad.origin_v) quad.origin = v.pos, quad.origin_v = v.uv.y;
      }
    }
  }
  return quad;
}

// Negative extents count as zero, so an empty or inverted rectangle has no area.
float area(const Rect& r) { return std::max(0.0f, r.width()) * std::max(0.0f, r.height()); }

// Disjoint rectangles give an inverted result, which area() counts as zero.
Rect overlap(const Rect& a, const Rect& b) {
  return {ImVec2(std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)),
          ImVec2(std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y))};
}

// A picture drawn as bands lands where its one texture would: the bands cover that box without
// gap or overlap, and the top band's top-left corner is the picture's, turned or not.
TEST(ViewerBands, BandQuadsCoverThePictureExactly) {
  struct Case {
    uint32_t height;
    int32_t rotation;
  };
  // The heights test a single row, 12 as a multiple of kRows, and 13 as one row past it, each
  // unturned or turned.
  constexpr uint32_t kWidth = 30, kRows = 4;
  for (const Case& c : {Case{1, 0}, Case{12, 0}, Case{13, 0}, Case{13, 90}, Case{12, 180}, Case{13, 270}}) {
    SCOPED_TRACE(testing::Message() << c.height << " rows turned " << c.rotation);
    HeadlessShell shell{ImVec2(1000, 600)};
    Viewer viewer;
    viewer.rotation = c.rotation;
    LoadedImage image;
    image.width = kWidth;
    image.height = c.height;
    image.image = RgbaImage{kWidth, c.height, PixelBytes(size_t(kWidth) * c.height * 4, 90)};
    const Texture whole = shell.ui().load_texture("whole", image.image);
    std::vector<Band> bands;
    // Each band starts at the previous band's end_row until every row is covered.
    for (uint32_t row = 0; row < c.height; row = bands.back().end_row)
      bands.push_back(Texture::create_band(shell.ui().textures(), "band", image.image, row, kRows));
    std::vector<TexturePiece> pieces;
    for (const Band& band : bands) pieces.push_back({band.texture.id(), band.place});
    const TexturePiece one{whole.id(), BandPlace{}};
    // Both drawings use the same viewer state, so the quad of the single texture is the reference
    // that the bands are checked against.
    const auto draw = [&](std::span<const TexturePiece> drawn) {
      for (int i = 0; i < 2; ++i)  // the toolkit knows its windows from the second frame on
        shell.frame([&](Frame& f) {
          show_viewer(f, f.rect(), viewer, {"p.png", &image, drawn, 0, 1, ViewMode::Maximized, false});
        });
    };
    draw(std::span(&one, 1));
    const DrawnQuad expected = drawn_quad(shell.draw_data(), whole.id());
    ASSERT_GT(area(expected.box), 0.0f);
    // The whole picture is centred in the 1000 x 600 window.
    EXPECT_NEAR(expected.box.center().x, 500, 1e-3f);
    EXPECT_NEAR(expected.box.center().y, 300, 1e-3f);
    // A turn clockwise takes the picture's top-left corner round the box.
    const Rect& b = expected.box;
    const ImVec2 corner = c.rotation == 0     ? b.min
                          : c.rotation == 90  ? ImVec2(b.max.x, b.min.y)
                          : c.rotation == 180 ? b.max
                                              : ImVec2(b.min.x, b.max.y);
    EXPECT_NEAR(expected.origin.x, corner.x, 1e-3f);
    EXPECT_NEAR(expected.origin.y, corner.y, 1e-3f);
    draw(pieces);
    std::vector<Rect> boxes;
    for (const Band& band : bands) boxes.push_back(drawn_quad(shell.draw_data(), band.texture.id()).box);
    float covered = 0;
    // Each band lying inside the whole box, no two overlapping, and their areas summing to the
    // whole together mean that the bands tile the box exactly.
    for (size_t i = 0; i < boxes.size(); ++i) {
      covered += area(boxes[i]);
      EXPECT_NEAR(area(overlap(boxes[i], expected.box)), area(boxes[i]), 1e-2f) << "band " << i << " sticks out";
      for (size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_NEAR(area(overlap(boxes[i], boxes[j])), 0.0f, 1e-2f) << i << "/" << j;
    }
    EXPECT_NEAR(covered, area(expected.box), 1e-2f);
    const DrawnQuad top = drawn_quad(shell.draw_data(), bands.front().texture.id());
    EXPECT_NEAR(top.origin.x, expected.origin.x, 1e-3f);
    EXPECT_NEAR(top.origin.y, expected.origin.y, 1e-3f);
  }
}

}  // namespace
}  // namespace kavlo
