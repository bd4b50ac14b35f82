// The App's side of the open video: advancing or pausing it each frame, the video keys, and the
// rotation and flip kept for each video while the program runs.
#include <cmath>

#include <fmt/core.h>

#include "app.h"

namespace kavlo {
namespace {

constexpr float kVideoKeySeconds = 0.7f;
constexpr float kOrientationSeconds = 0.6f;

std::string volume_status(const VideoPlayer& player) {
  return fmt::format("\U0001f50a {}%", static_cast<int>(std::lround(player.volume * 100.0f)));
}

}  // namespace

void App::advance_video(Frame& frame) {
  if (!video) return;
  if (auto refused = video->failure()) {  // the engine took longer than the player waited to say so
    video.reset();
    show_video_failure(*refused);
    return;
  }
  if (view_mode == ViewMode::Grid) {
    pause_video();
  } else {
    video->update(frame);
  }
}

void App::pause_video() {
  if (video && !video->paused) video->pause();
}

void App::carry_out_video_key(Frame& frame, const VideoKey& key) {
  VideoPlayer& player = *video;
  switch (key.command) {
    case VideoCommand::PlayPause:
      viewer.show_status_string(toggle_play(player), kVideoKeySeconds);
      break;
    case VideoCommand::NextFrame:
      player.next_frame(frame);
      viewer.show_status("\u23ef Next Frame", kVideoKeySeconds);
      break;
    case VideoCommand::Seek:
      player.seek_by(key.amount);
      viewer.show_status(key.status, kVideoKeySeconds);
      break;
    case VideoCommand::Volume:
      player.adjust_volume(static_cast<float>(key.amount));
      viewer.show_status_string(volume_status(player), kVideoKeySeconds);
      break;
    case VideoCommand::ToggleMute:
      player.toggle_mute();
      viewer.show_status_string(mute_status(player), kVideoKeySeconds);
      break;
  }
  viewer.pointer_moved_at = Clock::now();
}

void App::remember_video_orientation() {
  if (index_valid()) video_orientations[files[index]] = {video->rotation, video->flipped};
}

void App::flip_video() {
  if (!video) return;
  video->flipped = !video->flipped;
  remember_video_orientation();
  viewer.show_status_string(fmt::format("Flip: {}", video->flipped ? "Flipped" : "Original"), kOrientationSeconds);
}

}  // namespace kavlo
