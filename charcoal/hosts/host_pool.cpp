#include "host_pool.h"

#include <thread>

namespace {

// How many times a host is started before its pieces are failed.
const int kHostStarts = 3;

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

// A host that is up: borrowed warm, or started (here or by the service)
// and waited for. One that Wine fails to bring up (it ends before it says
// it is up, without a word of its own: a server of the prefix going away
// as it connected, say) has taken no picture; another is started in its
// place, a few times. One that says why it cannot serve is not.
int HostPool::Obtain(HostProcess* host, std::vector<std::string>* said, std::string* reason) {
  for (int attempt = 0; attempt < kHostStarts; attempt++) {
    said->clear();
    int warm = 0;
    const int borrowed = warm_ && BorrowHost(warm_.get(), options_, host, &warm);
    if (!borrowed && !StartHost(folder_, options_, host, reason)) return 0;
    if (warm || AwaitHostReady(host, said)) return 1;
    Drop(host, 0);
    if (!said->empty()) return 0;
  }
  *reason = "the host program did not start (" + std::to_string(kHostStarts) +
            " times: is Wine working? try charcoal --query)";
  return 0;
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
  std::vector<std::string> said;
  // At once: Wine comes up while the first picture is read.
  int up = Obtain(&host, &said, &reason);
  while (std::shared_ptr<HostPiece> piece = Next()) {
    uint32_t received = 0;
    std::string readFailure;
    if (!up && host.group < 0) up = Obtain(&host, &said, &reason);
    if (!up) {
      // Its own words, or why it could not start.
      for (const std::string& line : said) piece->sink.say(1, line);
      if (said.empty()) piece->sink.say(1, reason);
      said.clear();
      piece->done(-1, 0, "");
      continue;
    }
    const int code = ExchangePiece(&host, piece.get(), &received, &readFailure);
    if (code < 0) {
      Drop(&host, 0);
      up = 0;
    }
    piece->done(code, received, readFailure);
  }
  if (host.group >= 0) Drop(&host, 1);
}
