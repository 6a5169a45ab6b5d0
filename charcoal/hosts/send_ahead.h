// A picture's bytes on their way to the host, from the thread that decodes
// them to a thread of their own that writes them. Until the host has caught
// up (Wine is still starting, say) the decoder goes on, up to `ahead` bytes
// beyond what was written; from then on only up to `behind`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SendAhead {
 public:
  // write: hands bytes on, on the writing thread; 0 when it cannot (the
  // host has gone). caughtUp: whether the host has caught up, asked
  // whenever the decoder would go on.
  SendAhead(std::function<int(const uint8_t*, size_t)> write, std::function<int()> caughtUp,
            size_t ahead, size_t behind);
  SendAhead(const SendAhead&) = delete;
  SendAhead& operator=(const SendAhead&) = delete;
  ~SendAhead();

  // From the decoding thread: copies the bytes and returns, unless too many
  // wait already. 0 once a write has failed.
  int Send(const uint8_t* bytes, size_t count);
  // Writes what is left and waits for it; 1 when every byte was written.
  int Finish();

 private:
  struct Block {
    uint8_t* bytes;
    size_t used;
  };
  void Write();
  int Push();

  const std::function<int(const uint8_t*, size_t)> write_;
  const std::function<int()> caughtUp_;
  const size_t ahead_, behind_;
  std::deque<Block> full_;  // waiting to be written, oldest first
  Block filling_ = {nullptr, 0};
  size_t waiting_ = 0;  // bytes in full_ and in the block being written
  int failed_ = 0, finished_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::thread writer_;
};
