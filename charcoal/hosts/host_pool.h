// The hosts of a run: host programs, each served by a thread of its own,
// that take the next piece of drawing from one queue, whatever picture it
// belongs to (a band of a frame, a group of frames, or a whole picture). A
// host starts with the pool, so that Wine comes up while the first picture
// is read; one that went away is started again for the next piece.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "warm_hosts.h"

// One picture for a host to draw, and where its replies go.
struct HostPiece {
  uint32_t width = 0, height = 0;  // of each result frame
  uint32_t frames = 0;             // result frames expected
  std::string name;                // for its messages
  // Writes its picture (SendPictureRecord, then the pixels), on a thread of
  // the pool's; 0 when the host stopped reading. *readFailure says why the
  // pixels could not all be decoded (the rest went as zeros).
  std::function<int(HostProcess* host, std::string* readFailure)> send;
  FrameTaker takeFrame;
  ReplySink sink;
  // Once the host is done with it, on the pool's thread: its done code (-1:
  // the host went away, or could not start and said why), the frames taken,
  // and the decoding's failure.
  std::function<void(int code, uint32_t received, const std::string& readFailure)> done;
};

class HostPool {
 public:
  // With warm, hosts are borrowed from the user's warm-host service, and
  // started here only when it lends none.
  HostPool(const std::string& folder, const std::vector<std::string>& options, size_t hosts,
           std::shared_ptr<WarmService> warm = nullptr);
  HostPool(const HostPool&) = delete;
  HostPool& operator=(const HostPool&) = delete;
  // Takes what is queued, then ends every host.
  ~HostPool();

  size_t hosts() const { return threads_.size(); }
  void Submit(std::shared_ptr<HostPiece> piece);

 private:
  void Serve();
  std::shared_ptr<HostPiece> Next();

  int Obtain(HostProcess* host, std::vector<std::string>* said, std::string* reason);
  void Drop(HostProcess* host, int clean);

  const std::string folder_;
  const std::vector<std::string> options_;
  const std::shared_ptr<WarmService> warm_;
  std::deque<std::shared_ptr<HostPiece>> queue_;
  int closing_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};
