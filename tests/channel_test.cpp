/*
 * Exercises a channel with copyable senders and one receiver. recv blocks until a message arrives
 * or every sender is destroyed, and try_recv returns at once. The tests pin down order per sender,
 * the draining of queued messages before recv reports the end, failing sends once the receiver is
 * gone, and inert moved-from ends.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace kavlo {
namespace {

TEST(Channel, ManySendersEachArriveInTheirOwnOrder) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 2000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    // Each thread captures its own copy of the sender, so the channel stays open until every
    // thread's callable is destroyed.
    threads.emplace_back([s, tx = tx] {
      for (int i = 0; i < kPerSender; ++i) EXPECT_TRUE(tx.send({s, i}));
    });
  }
  { auto gone = std::move(tx); }  // only the threads' copies remain

  std::vector<int> next(kSenders, 0);
  int received = 0;
  // recv yields nullopt only after the last sender copy is gone, so this loop ends once every
  // thread has finished sending.
  while (auto message = rx.recv()) {
    auto [sender, seq] = *message;
    // Only order within one sender is checked; messages from different senders may interleave in
    // any way.
    ASSERT_EQ(seq, next[sender]) << "sender " << sender << " out of order";
    ++next[sender];
    ++received;
  }
  EXPECT_EQ(received, kSenders * kPerSender);
  for (auto& t : threads) t.join();
}

TEST(Channel, RecvDrainsQueuedMessagesBeforeReportingSendersGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, BlockedRecvWakesForAMessageAndForTheLastSenderLeaving) {
  auto [tx, rx] = make_channel<int>();
  auto copy = tx;
  // The worker holds two senders, and the copy keeps the channel open 20 ms after the first is
  // dropped, so the second recv must keep waiting.
  std::thread worker([tx = std::move(tx), copy = std::move(copy)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(tx.send(7));
    { auto gone = std::move(tx); }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { auto gone = std::move(copy); }
  });
  EXPECT_EQ(rx.recv(), 7);
  EXPECT_EQ(rx.recv(), std::nullopt);  // returns only once the copy is gone too
  worker.join();
}

TEST(Channel, TryRecvNeverBlocks) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_TRUE(tx.send(3));
  EXPECT_EQ(rx.try_recv(), 3);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, SendsToAGoneReceiverFailAndQueuedMessagesAreReleased) {
  auto [tx, rx] = make_channel<std::shared_ptr<int>>();
  auto queued = std::make_shared<int>(1);
  EXPECT_TRUE(tx.send(queued));
  { auto gone = std::move(rx); }
  EXPECT_EQ(queued.use_count(), 1) << "the gone receiver's queue still holds the message";

  auto late = std::make_shared<int>(2);
  EXPECT_FALSE(tx.send(late));
  // The refused value is not kept: the caller's pointer is again its only owner.
  EXPECT_EQ(late.use_count(), 1);
}

TEST(Channel, MovedFromEndsAreInert) {
  auto [tx, rx] = make_channel<int>();
  auto moved_tx = std::move(tx);
  auto moved_rx = std::move(rx);
  EXPECT_FALSE(tx.send(1));                // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(rx.try_recv(), std::nullopt);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved_tx.send(2));
  EXPECT_EQ(moved_rx.try_recv(), 2);
}

}  // namespace
}  // namespace kavlo
