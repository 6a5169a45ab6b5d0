#include "host_pool.h"

#include <thread>

namespace {

// A piece sent on this thread while its replies are taken on another: the
// host answers a picture's first results while it still reads the rest.
int ExchangePiece(HostProcess* host, HostPiece* piece, uint32_t* received,
                  std::string* readFailure) {
  const size_t frameBytes = static_cast<size_t>(piece->width) * piece->height * 3;
  int code = -1;
  std::thread replies([&] {
    code = TakeReplies(host, frameBytes, piece->takeFrame, piece->frames, received, piece->name,
                       piece->sink);
  });
  // A host that stopped reading has said why, in replies still to be read.
  piece->send(host, readFailure);
  replies.join();
  return code;
}

}  // namespace

HostPool::HostPool(const std::string& folder, const std::vector<std::string>& options, size_t hosts,
                   std::shared_ptr<WarmService> warm)
    : folder_(folder), options_(options), warm_(std::move(warm)) {
  for (size_t i = 0; i < std::max<size_t>(1, hosts); i++)
    threads_.emplace_back([this] { Serve(); });
}

HostPool::~HostPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = 1;
    changed_.notify_all();
  }
  for (std::thread& thread : threads_) thread.join();
}

void HostPool::Submit(std::shared_ptr<HostPiece> piece) {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.push_back(std::move(piece));
  changed_.notify_one();
}

std::shared_ptr<HostPiece> HostPool::Next() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return closing_ || !queue_.empty(); });
  if (queue_.empty()) return nullptr;
  std::shared_ptr<HostPiece> piece = std::move(queue_.front());
  queue_.pop_front();
  return piece;
}

int HostPool::Obtain(HostProcess* host, std::string* reason) {
  int warm = 0;
  if (warm_ && BorrowHost(warm_.get(), options_, host, &warm)) return 1;
  return StartHost(folder_, options_, host, reason);
}

// A host that went away, or whose picture broke off while it was sent, is
// not trusted with the next: ended, or given back to be ended.
void HostPool::Drop(HostProcess* host, int clean) {
  if (host->lent != 0) {
    GiveBackHost(warm_.get(), host, clean);
  } else {
    StopHost(host);
  }
}

void HostPool::Serve() {
  HostProcess host;
  std::string reason;
  // At once: Wine comes up while the first picture is read.
  Obtain(&host, &reason);
  while (std::shared_ptr<HostPiece> piece = Next()) {
    uint32_t received = 0;
    std::string readFailure;
    if (host.group < 0 && !Obtain(&host, &reason)) {
      piece->sink.say(1, reason);
      piece->done(-1, 0, "");
      continue;
    }
    const int code = ExchangePiece(&host, piece.get(), &received, &readFailure);
    if (code < 0) Drop(&host, 0);
    piece->done(code, received, readFailure);
  }
  if (host.group >= 0) Drop(&host, 1);
}
