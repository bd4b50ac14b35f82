// The test binaries' entry: the loader threads of the last tests may still be decoding when the
// tests are done, so the process ends as the program does, without tearing down statics.
#include <SDL.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/process_end.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// The program keeps the display connection that listing the monitors opens for its whole life;
// a test that opened it closes it again, so that the next test finds the process as it was.
class VideoSubsystemPerTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { was_up_ = SDL_WasInit(SDL_INIT_VIDEO) != 0; }
  void OnTestEnd(const testing::TestInfo&) override {
    if (was_up_) return;
    while (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool was_up_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new VideoSubsystemPerTest);
  int status = 0;
  {
    // A test that forgets to point the program's per-user folders elsewhere still writes nothing
    // of the user's: by default they all lie in a folder of this run.
    kavlo::TempDir home;
    for (const auto& [name, value] : kavlo::private_environment(home.path())) setenv(name.c_str(), value.c_str(), 1);
    // GLib reads them once a process, at their first use: read now, they are these whichever
    // test comes first, and not the folders that test sets for itself meanwhile.
    (void)g_get_home_dir();
    (void)g_get_user_data_dir();
    (void)g_get_user_config_dir();
    (void)g_get_user_cache_dir();
    (void)g_get_user_state_dir();
    (void)g_get_user_runtime_dir();
    status = RUN_ALL_TESTS();
  }
  kavlo::end_process(status);
}
