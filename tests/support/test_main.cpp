// The test binaries' entry: the loader threads of the last tests may still be decoding when the
// tests are done, so the process ends as the program does, without tearing down statics.
#include <gtest/gtest.h>

#include "base/process_end.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  kavlo::end_process(RUN_ALL_TESTS());
}
