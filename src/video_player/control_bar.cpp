// The floating control bar of an open video: seek track, transport buttons, time and the
// right-hand group of full screen, volume, mute, flip and rotations.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <imgui_internal.h>

#include "platform/shell/fonts.h"
#include "theme.h"
#include "video_player.h"
#include "viewer.h"

namespace kavlo {
namespace {

constexpr float kBarHeight = 68.0f;
// The margin on both sides of the seek track and of both button rows.
constexpr float kInset = 16.0f;
constexpr float kGap = 6.0f;

bool pointer_in(const std::optional<ImVec2>& pointer, const Rect& box) { return pointer && box.contains(*pointer); }

struct BarButton {
  const char* id;
  std::string label;
  float size;
  const char* tooltip;
  ButtonLook look{};
};

FontFace face_of(const BarButton& b) { return b.look.strong ? FontFace::Strong : FontFace::Proportional; }

// Height comes from the font size, not the measured text. button_at hands this same extent to
// view_button, so the laid-out and drawn widths agree.
ImVec2 extent_of(const BarButton& b) {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  return {text_width(b.label, face_of(b), b.size) + 2 * padding.x, b.size + 2 * padding.y};
}

// A button with its left edge at x, centred on `middle`; whether it was clicked.
bool button_at(const BarButton& b, float x, float middle) {
  const ImVec2 extent = extent_of(b);
  ImGui::SetCursorScreenPos(ImVec2(x, middle - extent.y / 2));
  ScopedFont scoped(face_of(b), b.size);
  // The id is fixed while labels change, as the play glyph switching between play and pause, so
  // the button keeps its identity across the switch.
  ImGui::PushID(b.id);
  const bool clicked = view_button(b.label, extent, b.look) == PointerButton::Primary;
  ImGui::PopID();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", b.tooltip);
  return clicked;
}

// Lays buttons out from the left edge rightwards, or from the right edge leftwards.
class Row {
 public:
  Row(float x, float middle, bool leftwards) : x_(x), middle_(middle), leftwards_(leftwards) {}
  // The row moves on before drawing. A leftwards row puts the button's right edge at the current
  // x.
  bool button(const BarButton& b) {
    const float w = extent_of(b).x;
    const float left = leftwards_ ? x_ - w : x_;
    advance(w);
    return button_at(b, left, middle_);
  }
  // Moves by the item and one gap; space() moves without a gap.
  void advance(float points) { x_ += (leftwards_ ? -points : points) + (leftwards_ ? -kGap : kGap); }
  void space(float points) { x_ += leftwards_ ? -points : points; }
  float x() const { return x_; }
  float middle() const { return middle_; }

 private:
  float x_;
  float middle_;
  bool leftwards_;
};

// Left turns add 270 rather than subtract 90, so the sum stays non-negative and the remainder
// within 0 to 359: 0 turned left gives 270.
int32_t turned(int32_t rotation, int32_t degrees) { return (rotation + degrees) % 360; }

void draw_panel(ImDrawList* dl, const Rect& bar) {
  // A shadow 2.5 points larger on every side, then the fill, then a 1-point border, all with
  // 14-point corners.
  dl->AddRectFilled(ImVec2(bar.min.x - 2.5f, bar.min.y - 2.5f), ImVec2(bar.max.x + 2.5f, bar.max.y + 2.5f),
                    kVideoBarShadow, 14.0f);
  dl->AddRectFilled(bar.min, bar.max, kVideoBarFill, 14.0f);
  dl->AddRect(bar.min, bar.max, kVideoBarBorder, 14.0f, 0, 1.0f);
}

// The track: seeking on a click or a drag, the hover time, the played part and the knob.
void seek_track(ImDrawList* dl, VideoPlayer& player, const Rect& bar) {
  const float x0 = bar.min.x + kInset;
  const float length = bar.width() - 2 * kInset;
  const double d = player.duration;
  // A negative duration counts as unknown. Then the fill fraction is 0, the knob stays at the
  // start and a seek goes to 0.
  const double known = std::max(d, 0.0);
  const double shown = std::min(std::max(player.position, 0.0), std::max(d, 0.01));
  const float f = known > 0 ? static_cast<float>(std::clamp(shown / known, 0.0, 1.0)) : 0.0f;

  ImGui::SetCursorScreenPos(ImVec2(x0, bar.min.y + 8));
  // At least 1 point wide, as ImGui refuses a zero-size button.
  const bool clicked = ImGui::InvisibleButton("##seek", ImVec2(std::max(length, 1.0f), 14));
  const bool hovered = ImGui::IsItemHovered();
  // True on each frame the track is held, so dragging seeks continuously, not only on release.
  const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  const float mouse_x = ImGui::GetIO().MousePos.x;
  // With x0 100, length 400, the pointer at 300 and 60 s known: 0.5 * 60 = 30 s, shown on hover as
  // "00:30".
  const double at = std::clamp(static_cast<double>((mouse_x - x0) / length), 0.0, 1.0) * known;
  if ((clicked || dragged) && ImGui::IsMousePosValid()) player.seek_to(at);
  if (hovered && known > 0) ImGui::SetTooltip("%s", format_duration(at).c_str());

  // The track thickens and the knob grows while hovered.
  const float h = hovered ? 3.0f : 2.0f;
  const float y = bar.min.y + 15;
  dl->AddRectFilled(ImVec2(x0, y - h), ImVec2(x0 + length, y + h), kSeekTrack, h);
  const float played = length * f;
  if (played > 0) dl->AddRectFilled(ImVec2(x0, y - h), ImVec2(x0 + played, y + h), kAccent, h);
  const float knob = hovered ? 6.5f : 5.0f;
  dl->AddCircleFilled(ImVec2(x0 + played, y), knob, kWhite, 24);
  dl->AddCircle(ImVec2(x0 + played, y), knob, kAccent, 24, 1.5f);
}

void volume_slider(Row& row, VideoPlayer& player) {
  const ImVec2 kArea(64, 16);
  // The slider takes the 64 points left of the row's x; advance then moves past it and a gap.
  const float left = row.x() - kArea.x;
  row.advance(kArea.x);
  ScopedFont scoped(FontFace::Proportional, 12);
  // Vertical padding (16 - 12) / 2 = 2 makes the frame 12 + 2 * 2 = 16 high, matching the area.
  // The empty format hides the value text.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, (kArea.y - 12) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 8);
  ImGui::SetCursorScreenPos(ImVec2(left, row.middle() - kArea.y / 2));
  ImGui::SetNextItemWidth(kArea.x);
  float value = player.volume;
  if (ImGui::SliderFloat("##volume", &value, 0.0f, 1.0f, "")) {
    const float v = std::clamp(value, 0.0f, 1.0f);
    player.volume = v;
    player.engine->set_volume(v);
    // Raising the volume above zero lifts a mute; the slider never sets one.
    if (v > 0 && player.muted) {
      player.muted = false;
      player.engine->set_muted(false);
    }
  }
  ImGui::PopStyleVar(2);
}

// Right to left: full screen, volume, mute, a gap, flip, rotate right, rotate left. Each control
// that reports overwrites `result`, so the last one written in a frame wins.
void extra_controls(Row& row, VideoPlayer& player, bool full_screen, VideoControlsResult& result) {
  if (row.button({"full", full_screen ? "\u22a1 Window" : "\u26f6 Full", 12, "Toggle Fullscreen (F11 / Double-click)"}))
    result = ToggleFullscreenRequest{};
  volume_slider(row, player);
  // The muted glyph also shows at a volume at or near zero while not muted.
  const bool silent = player.muted || player.volume <= 0.001f;
  if (row.button({"mute", silent ? "\U0001f507" : "\U0001f50a", 14, "Mute / Unmute (M)"})) {
    player.toggle_mute();
    result = mute_status(player);
  }
  row.space(kGap);
  const ButtonLook flip_look = player.flipped ? ButtonLook{kAccent, std::nullopt, true} : ButtonLook{};
  if (row.button({"flip", "\u21c4 Flip", 12, "Flip Horizontal", flip_look})) {
    player.flipped = !player.flipped;
    result = std::string(player.flipped ? "\u21c4 Flipped Horizontal" : "\u21c4 Normal Orientation");
  }
  if (row.button({"right", "\u27f3 90\u00b0", 12, "Rotate Right (+90\u00b0)"})) {
    player.rotation = turned(player.rotation, 90);
    result = fmt::format("\u21bb Rotated {}\u00b0", player.rotation);
  }
  if (row.button({"left", "\u27f2 90\u00b0", 12, "Rotate Left (-90\u00b0)"})) {
    player.rotation = turned(player.rotation, 270);
    result = fmt::format("\u21ba Rotated {}\u00b0", player.rotation);
  }
}

}  // namespace

std::string toggle_play(VideoPlayer& player) {
  if (player.paused) {
    player.play();
    return "\u25b6 Playing";
  }
  player.pause();
  return "\u23f8 Paused";
}

std::string mute_status(const VideoPlayer& player) {
  if (player.muted) return "\U0001f507 Muted";
  // The volume as a rounded percentage: 0.73 shows "🔊 Unmuted (73%)".
  return fmt::format("\U0001f50a Unmuted ({}%)", static_cast<int>(std::lround(player.volume * 100.0f)));
}

Rect video_controls_rect(const Rect& view, bool full_screen) {
  // The width is the view less 40, held between 280 and 720. A 1000-wide view gets 720 centred on
  // it, and a 200-wide view still gets 280.
  const float width = std::clamp(view.width() - 40.0f, 280.0f, 720.0f);
  const float bottom = view.max.y - (full_screen ? 24.0f : 14.0f);
  const float left = view.center().x - width / 2;
  return {ImVec2(left, bottom - kBarHeight), ImVec2(left + width, bottom)};
}

VideoControlsResult show_video_controls(UiContext& ui, VideoPlayer& player, const Rect& view, bool full_screen,
                                        bool recent, std::optional<ImVec2> pointer) {
  const Rect bar = video_controls_rect(view, full_screen);
  // Hidden only in full screen while playing, with the pointer idle and off the bar. It then
  // returns nothing and registers no items.
  if (full_screen && !recent && !player.paused && !pointer_in(pointer, bar)) return {};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  draw_panel(dl, bar);
  ImGui::PushID("video-controls");
  seek_track(dl, player, bar);

  VideoControlsResult result;
  // Halfway between 26 below the top (under the track) and 8 above the bottom: with the 68-point
  // bar, top + 43.
  const float middle = (bar.min.y + 26 + bar.max.y - 8) / 2;
  Row row(bar.min.x + kInset, middle, false);
  const ButtonLook play_look{kAccent, kPlayButtonFill, true};
  if (row.button({"play", player.paused ? "\u25b6" : "\u23f8", 16, "Play / Pause (Space)", play_look})) {
    result = toggle_play(player);
  }
  if (row.button({"stop", "\u23f9", 14, "Stop"})) {
    player.stop();
    result = std::string("\u23f9 Stopped");
  }
  if (row.button({"step", "\u23ed", 14, "Next Frame (e)"})) {
    player.next_frame(ui);
    result = std::string("\u23ef Next Frame");
  }
  row.space(4);
  const double d = player.duration;
  // The position is clamped as on the track, so the time never passes the duration or goes below
  // zero.
  const std::string times =
      fmt::format("{} / {}", format_duration(std::min(std::max(player.position, 0.0), std::max(d, 0.01))),
                  format_duration(std::max(d, 0.0)));
  ImFont* mono = font(FontFace::Monospace, 12);
  const ImVec2 extent = mono->CalcTextSizeA(12, FLT_MAX, 0.0f, times.c_str());
  // The text is drawn at the row's x without advancing the row.
  dl->AddText(mono, 12, ImVec2(row.x(), middle - extent.y / 2), kVideoTimeText, times.c_str());

  // A second row laid out leftwards from the right inset.
  Row right(bar.max.x - kInset, middle, true);
  extra_controls(right, player, full_screen, result);
  ImGui::PopID();
  return result;
}

}  // namespace kavlo
