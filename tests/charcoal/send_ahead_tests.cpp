// A picture's bytes through the queue to the host: every byte in order
// whatever the pieces, the decoder held back at the bound while the host
// does not read, and a host that goes away fails the sending, not hangs it.
#include "send_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const size_t kMiB = size_t{1} << 20;

std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> pixels(bytes);
  for (size_t i = 0; i < bytes; i++) pixels[i] = static_cast<uint8_t>((i * 13) ^ (i >> 11));
  return pixels;
}

// Sends pixels in pieces of odd sizes, from one byte to a few blocks.
int SendInPieces(SendAhead* ahead, const std::vector<uint8_t>& pixels, std::atomic<size_t>* given) {
  size_t at = 0, turn = 0;
  while (at < pixels.size()) {
    const size_t piece = std::min(pixels.size() - at, size_t{1} + (turn++ * 104729) % (3 * kMiB));
    if (!ahead->Send(pixels.data() + at, piece)) return 0;
    at += piece;
    *given = at;
  }
  return 1;
}

TEST(SendAhead, EveryByteArrivesInOrder) {
  const std::vector<uint8_t> pixels = Pattern(21 * kMiB + 12345);
  std::vector<uint8_t> arrived;
  std::atomic<int> caughtUp{0};
  SendAhead ahead(
      [&](const uint8_t* bytes, size_t count) {
        arrived.insert(arrived.end(), bytes, bytes + count);
        if (arrived.size() > 4 * kMiB) caughtUp = 1;
        return 1;
      },
      [&] { return caughtUp.load(); }, 8 * kMiB, 2 * kMiB);
  std::atomic<size_t> given{0};
  EXPECT_EQ(SendInPieces(&ahead, pixels, &given), 1);
  EXPECT_EQ(ahead.Finish(), 1);
  EXPECT_TRUE(arrived == pixels);
}

TEST(SendAhead, GoesAheadOfAHostNotReadingOnlyAsFarAsTheBound) {
  const size_t kAhead = 6 * kMiB;
  const std::vector<uint8_t> pixels = Pattern(16 * kMiB);
  std::mutex gate;
  gate.lock();  // the host is not reading
  std::atomic<size_t> written{0};
  SendAhead ahead(
      [&](const uint8_t*, size_t count) {
        std::lock_guard<std::mutex> pass(gate);
        written += count;
        return 1;
      },
      [&] { return written > 0 ? 1 : 0; }, kAhead, kMiB);
  std::atomic<size_t> given{0};
  std::thread decoder([&] { SendInPieces(&ahead, pixels, &given); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (given + 4 * kMiB < kAhead && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Decoded ahead, but held back at the bound (and the pieces it took):
  // at most the bound, the block being written and one piece.
  EXPECT_GE(given + 4 * kMiB, kAhead);
  EXPECT_LE(given.load(), kAhead + 4 * kMiB);
  EXPECT_LT(given.load(), pixels.size());
  gate.unlock();
  decoder.join();
  EXPECT_EQ(ahead.Finish(), 1);
  EXPECT_EQ(written.load(), pixels.size());
}

TEST(SendAhead, AHostThatGoesAwayFailsTheSending) {
  const std::vector<uint8_t> pixels = Pattern(40 * kMiB);
  std::atomic<int> writes{0};
  SendAhead ahead([&](const uint8_t*, size_t) { return ++writes < 3 ? 1 : 0; }, [] { return 1; },
                  8 * kMiB, kMiB);
  std::atomic<size_t> given{0};
  EXPECT_EQ(SendInPieces(&ahead, pixels, &given), 0);
  EXPECT_LT(given.load(), pixels.size());
  EXPECT_EQ(ahead.Finish(), 0);
  // Nothing is written once a write has failed.
  EXPECT_EQ(writes.load(), 3);
}

}  // namespace
