/*
 * Checks that asking the image loader to prefetch a video gives back a decoded still for that
 * path. The request must show as in flight straight away. The test then polls the result channel
 * every 5 ms for up to 60 seconds, and expects a non-zero width and a tightly packed RGBA buffer
 * of width × height × 4 bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "image_loader.h"
#include "support/temp_dir.h"

namespace kavlo {
namespace {

TEST(LoaderVideo, NeighbouringVideoIsPrefetchedAsItsFirstFrame) {
  const auto video = fixture_dir() / "videos" / "small_320x240.mp4";
  ImageLoader loader(std::make_shared<ShellContext>());
  loader.request_prefetch({video});
  EXPECT_TRUE(loader.in_flight.contains(video));

  std::optional<LoadResult> answer = loader.result_rx.try_recv();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answer && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    answer = loader.result_rx.try_recv();
  }
  ASSERT_TRUE(answer) << "no answer came";
  EXPECT_EQ(answer->path, video);
  ASSERT_TRUE(answer->result) << answer->result.error();
  EXPECT_GT(answer->result->width, 0u);
  EXPECT_EQ(answer->result->image.pixels.size(), size_t(answer->result->width) * answer->result->height * 4);
}

}  // namespace
}  // namespace kavlo
