#include "send_ahead.h"

#include <string.h>
#include <sys/mman.h>

#include <algorithm>

#include "frame_exchange.h"

namespace {

// Blocks of their own mapping: each goes back to the system as soon as it
// is written, whatever glibc would keep of a freed block.
const size_t kBlockBytes = kMiB;

uint8_t* NewBlock(void) {
  void* bytes =
      mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return bytes == MAP_FAILED ? nullptr : static_cast<uint8_t*>(bytes);
}

}  // namespace

SendAhead::SendAhead(std::function<int(const uint8_t*, size_t)> write,
                     std::function<int()> caughtUp, size_t ahead, size_t behind)
    : write_(std::move(write)),
      caughtUp_(std::move(caughtUp)),
      ahead_(ahead),
      behind_(behind),
      writer_([this] { Write(); }) {}

SendAhead::~SendAhead() {
  if (writer_.joinable()) Finish();
}

int SendAhead::Send(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (filling_.bytes == nullptr) {
      filling_ = {NewBlock(), 0};
      if (filling_.bytes == nullptr) {
        // No memory to go ahead with: once the writer has written all it
        // holds, the bytes go straight on from here.
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return failed_ || waiting_ == 0; });
        if (!failed_ && !write_(bytes, count)) failed_ = 1;
        return !failed_;
      }
    }
    const size_t copied = std::min(count, kBlockBytes - filling_.used);
    memcpy(filling_.bytes + filling_.used, bytes, copied);
    filling_.used += copied;
    bytes += copied;
    count -= copied;
    if (filling_.used == kBlockBytes && !Push()) return 0;
  }
  std::lock_guard<std::mutex> hold(lock_);
  return !failed_;
}

// The block being filled to the writer, once there is room for it.
int SendAhead::Push() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] {
    return failed_ || waiting_ + filling_.used <= (caughtUp_() ? behind_ : ahead_) || waiting_ == 0;
  });
  if (failed_) {
    munmap(filling_.bytes, kBlockBytes);
  } else {
    full_.push_back(filling_);
    waiting_ += filling_.used;
    changed_.notify_all();
  }
  filling_ = {nullptr, 0};
  return !failed_;
}

void SendAhead::Write() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return !full_.empty() || finished_; });
    if (full_.empty()) return;
    const Block block = full_.front();
    full_.pop_front();
    const int failed = failed_;
    hold.unlock();
    const int written = !failed && write_(block.bytes, block.used);
    munmap(block.bytes, kBlockBytes);
    hold.lock();
    waiting_ -= block.used;
    if (!written) failed_ = 1;
    changed_.notify_all();
  }
}

int SendAhead::Finish() {
  if (filling_.bytes != nullptr) {
    if (filling_.used > 0) {
      Push();
    } else {
      munmap(filling_.bytes, kBlockBytes);
      filling_ = {nullptr, 0};
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = 1;
    changed_.notify_all();
  }
  writer_.join();
  return !failed_;
}
