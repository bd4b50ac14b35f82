/*
 * Checks that spawn_named_thread names the new thread as the system reports it, including
 * truncation.
 */
#include "base/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

namespace kavlo {
namespace {

std::string name_seen_by(const std::string& name) {
  std::promise<std::string> seen;
  auto future = seen.get_future();
  auto started = spawn_named_thread(name, [&seen] {
    char buffer[64] = {};
    // The thread reads its own name back, so the result reflects what the system stored.
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen.set_value(buffer);
  });
  EXPECT_TRUE(started.has_value());
  return future.get();
}

TEST(NamedThread, LongNamesAreCutWhereTheSystemForces) {
  // Linux thread names hold 16 bytes with the terminator, leaving these 15 characters.
  EXPECT_EQ(name_seen_by("kavlo-active-loader"), "kavlo-active-lo");
  EXPECT_EQ(name_seen_by("short"), "short");
}

}  // namespace
}  // namespace kavlo
