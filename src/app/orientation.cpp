// Saving the on-screen rotation into the file: the file work runs on the saver thread, and its
// answer is taken in a later frame, so that no frame waits for the disk.
#include <numeric>

#include <fmt/core.h>

#include "app.h"
#include "base/named_thread.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

constexpr float kUprightSeconds = 1.8f;
constexpr float kSaveFailedSeconds = 3.5f;
constexpr float kSavedSeconds = 2.5f;

// The rotation as 0..359 degrees: -90 gives 270, 450 gives 90.
int32_t reduced_degrees(int64_t rotation) { return static_cast<int32_t>((rotation % 360 + 360) % 360); }

// The saves one after another, in the order asked: a second save of a file starts from what the
// first one wrote.
void run_saves(Receiver<SaveJob> jobs, const Sender<std::expected<void, std::string>>& answers, ContextHandle ctx) {
  while (auto job = jobs.recv()) {
    (void)answers.send(save_rotation(job->path, job->degrees, *job->writer));  // an App that is gone takes none
    ctx->request_repaint();
  }
}

}  // namespace

int32_t App::degrees_being_saved(const fs::path& path) const {
  return reduced_degrees(
      std::accumulate(saves_in_flight.begin(), saves_in_flight.end(), int64_t{0}, [&](int64_t sum, const auto& save) {
        return save.scan_generation == scan_generation && paths_equal(save.path, path) ? sum + save.degrees : sum;
      }));
}

bool App::drop_while_saved(const fs::path& path) {
  bool saved = false;
  for (PendingSave& save : saves_in_flight)
    if (same_file(save.path, path)) saved = save.reads_dropped = true;
  return saved;
}

std::expected<void, std::string> App::send_save(SaveJob job) {
  if (!saver_started_) {
    auto [job_tx, job_rx] = make_channel<SaveJob>();
    auto [answer_tx, answer_rx] = make_channel<std::expected<void, std::string>>();
    auto started = spawn_named_thread(
        "kavlo-orient-saver", [jobs = std::move(job_rx), answers = std::move(answer_tx), ctx = gui_context]() mutable {
          run_saves(std::move(jobs), answers, std::move(ctx));
        });
    if (!started) return started;
    save_tx_ = std::move(job_tx);
    saved_rx_ = std::move(answer_rx);
    saver_started_ = true;
  }
  // The saver holds its queue until this App lets go of the sending end.
  (void)save_tx_.send(std::move(job));
  return {};
}

void App::save_orientation() {
  if (!index_valid()) return;
  const fs::path path = files[index];
  // What earlier saves still on their way take from the rotation is in the file by then.
  const int32_t degrees = reduced_degrees(int64_t{viewer.rotation} - degrees_being_saved(path));
  if (degrees == 0) {
    viewer.show_status("Image already in original orientation", kUprightSeconds);
    return;
  }
  if (auto sent = send_save({path, degrees, save_writer}); !sent) {
    viewer.show_status_string(fmt::format("Warning: {}", sent.error()), kSaveFailedSeconds);
    return;
  }
  saves_in_flight.push_back({path, degrees, scan_generation});
}

void App::apply_saved(const PendingSave& save, const std::expected<void, std::string>& outcome) {
  if (save.file_deleted) return;
  const bool on_screen = is_current_file(save.path);
  if (outcome) {
    // The turn moves from the on-screen rotation into the file; a turn given meanwhile stays.
    int32_t left = on_screen ? viewer.rotation : rotation_for(save.path);
    if (save.scan_generation == scan_generation) left = static_cast<int32_t>((int64_t{left} - save.degrees) % 360);
    if (on_screen) viewer.rotation = left;
    if (on_screen && current) {
      // Shown turned until the loader gives the file decoded again; a later save adds its turn.
      turned_degrees = (picture_turn() + save.degrees) % 360;
      turned_picture = current;
    }
    forget_file(save.path);
    if (left != 0) rotations[save.path] = left;
    viewer.show_status("Orientation saved losslessly", kSavedSeconds);
  } else {
    // The turn stays on screen, not saved, as before the save; the file holds what it held.
    viewer.show_status_string(fmt::format("Warning: {}", outcome.error()), kSaveFailedSeconds);
    if (!save.reads_dropped) return;
    forget_content(save.path);
  }
  // What was read of the file while the saver wrote it is read afresh.
  if (on_screen) {
    loading = true;
    loader.request_active(save.path);
  } else {
    prefetch_neighbours();
  }
  loader.request_thumbnail(save.path);
}

void App::take_saves(bool wait) {
  while (!saves_in_flight.empty()) {
    auto outcome = wait ? saved_rx_.recv() : saved_rx_.try_recv();
    if (!outcome) return;  // none yet; while this App lives the saver answers every job
    const PendingSave save = std::move(saves_in_flight.front());
    saves_in_flight.pop_front();
    apply_saved(save, *outcome);
  }
}

void App::finish_saves() { take_saves(true); }

}  // namespace kavlo
