// Scrolling the grid and the filmstrip to the current entry: the frames the window draws once a
// key (pressed and released before a frame), a step or a resize has come show the scroll done.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <thread>

#include <fmt/core.h>

#include "app.h"
#include "platform/shell/headless.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of `n` small pictures named photo_00.png, photo_01.png, ...
fs::path make_folder(const TempDir& dir, int n) {
  const fs::path folder = dir.path() / "photos";
  fs::create_directories(folder);
  for (int i = 0; i < n; ++i)
    fs::copy_file(fixture_dir() / "app" / "folder" / "a.png", folder / fmt::format("photo_{:02}.png", i));
  return folder;
}

std::string name_of(int i) { return fmt::format("photo_{:02}.png", i); }

// The toolkit's window of a child area, by the identifier the view gives it.
const ImGuiWindow* toolkit_window(std::string_view id) {
  for (const ImGuiWindow* window : GImGui->Windows)
    if (window->Active && std::string_view(window->Name).find(id) != std::string_view::npos) return window;
  return nullptr;
}

// Whether the last frame drew the texture, all of it inside the clip rectangle it was drawn in.
bool drawn_whole(const ImDrawData& data, ImTextureID id) {
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.TextureId != id || cmd.ElemCount == 0) continue;
      for (unsigned e = 0; e < cmd.ElemCount; ++e) {
        const ImVec2 p = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + e)])].pos;
        if (p.x < cmd.ClipRect.x - 0.5f || p.x > cmd.ClipRect.z + 0.5f || p.y < cmd.ClipRect.y - 0.5f ||
            p.y > cmd.ClipRect.w + 0.5f)
          return false;
      }
      return true;
    }
  }
  return false;
}

struct FolderViews : testing::Test {
  TempDir dir;
  std::unique_ptr<HeadlessShell> shell;
  std::unique_ptr<App> app;

  void open(int n, ImVec2 window) {
    shell = std::make_unique<HeadlessShell>(window);
    UiContext ui = shell->ui();
    app = std::make_unique<App>(make_folder(dir, n), false, ui, std::nullopt, std::nullopt);
    app->exit_after_quit = false;
    app->geometry_file = dir.path() / "kavlo.conf";
    settle(n);
  }

  // Frames until nothing is on its way: the listing, the current picture, its neighbours and the
  // thumbnails asked for; then the window would wait.
  void settle(int n) {
    const auto quiet = [&] {
      if (!app->current || app->files.size() != std::size_t(n) || app->loader.thumbs.empty()) return false;
      for (const auto& [path, slot] : app->loader.thumbs)
        if (!std::holds_alternative<Texture>(slot)) return false;
      for (const std::size_t q : prefetch_order(app->index, app->files.size()))
        if (!app->loader.get_cached(app->files[q])) return false;
      return true;
    };
    for (int i = 0; i < 2000 && !quiet(); ++i) {
      shell->frame(*app);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(quiet());
    ASSERT_TRUE(shell->frames_as_window(*app));
  }

  void show(std::size_t position, int n) {
    app->index = position;
    app->show_current();
    settle(n);
  }

  ImTextureID thumbnail(std::size_t i) const {
    const auto it = app->loader.thumbs.find(app->files[i]);
    if (it == app->loader.thumbs.end()) return ImTextureID{};
    const Texture* texture = std::get_if<Texture>(&it->second);
    return texture ? texture->id() : ImTextureID{};
  }

  bool filmstrip_shows_whole(std::size_t i) const { return drawn_whole(shell->draw_data(), thumbnail(i)); }

  // The caption of the cell lies in the visible part of the grid.
  bool grid_shows(std::size_t i) const {
    const ImGuiWindow* cells = toolkit_window("##grid cells");
    const auto caption = shell->drawn_text_rect(name_of(int(i)));
    return cells && caption && caption->min.y >= cells->InnerClipRect.Min.y &&
           caption->max.y <= cells->InnerClipRect.Max.y;
  }
};

TEST_F(FolderViews, GridFromAFileFarDownShowsItsCellHoverAndScrollBarAtOnce) {
  open(40, {1280, 820});
  show(39, 40);
  shell->move_pointer({640, 400});
  ASSERT_TRUE(shell->frames_as_window(*app));

  shell->tap(Key::G);
  ASSERT_TRUE(shell->frames_as_window(*app));

  ASSERT_EQ(app->view_mode, ViewMode::Grid);
  EXPECT_TRUE(grid_shows(39));
  const ImGuiWindow* cells = toolkit_window("##grid cells");
  ASSERT_TRUE(cells);
  EXPECT_TRUE(cells->ScrollbarY);
  const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
  EXPECT_TRUE(cursor == ImGuiMouseCursor_Hand || cursor == kCursorOpenHand) << cursor;
}

TEST_F(FolderViews, StepOntoACachedNeighbourCentresItInTheFilmstrip) {
  open(5, {500, 360});  // the strip shows four and a half items
  ASSERT_TRUE(filmstrip_shows_whole(0));
  shell->tap(Key::ArrowLeft);  // around the start, onto the last
  ASSERT_TRUE(shell->frames_as_window(*app));
  ASSERT_EQ(app->index, 4u);
  EXPECT_TRUE(filmstrip_shows_whole(4));
}

TEST_F(FolderViews, ResizeKeepsTheCurrentEntryInView) {
  const struct {
    const char* name;
    bool grid;
  } cases[] = {{"filmstrip", false}, {"grid", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(30, {1280, 820});
    show(22, 30);
    if (c.grid) {
      shell->tap(Key::G);
      ASSERT_TRUE(shell->frames_as_window(*app));
    }
    const auto shown = [&] { return c.grid ? grid_shows(22) : filmstrip_shows_whole(22); };
    ASSERT_TRUE(shown());

    shell->resize({500, 360});
    ASSERT_TRUE(shell->frames_as_window(*app));
    EXPECT_TRUE(shown());
    app.reset();
    fs::remove_all(dir.path() / "photos");
  }
}

}  // namespace
}  // namespace kavlo
