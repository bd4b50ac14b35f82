#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "thumb_cache.h"

namespace kavlo {
namespace {

TEST(IsDirWritable, WritableFolderLeavesNoProbeBehind) {
  TempDir dir;
  std::ofstream(dir.path() / ".kavlo_write_test.tmp") << "left over";
  EXPECT_TRUE(is_dir_writable(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".kavlo_write_test.tmp"));
}

TEST(IsDirWritable, MissingOrReadOnlyFolderIsNotWritable) {
  TempDir dir;
  EXPECT_FALSE(is_dir_writable(dir.path() / "missing"));
  set_read_only(dir.path(), true);
  EXPECT_FALSE(is_dir_writable(dir.path()));
}

}  // namespace
}  // namespace kavlo
