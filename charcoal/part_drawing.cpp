#include "part_drawing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "band_cut.h"
#include "frame_exchange.h"

namespace {

uint64_t Above(uint64_t count, uint64_t each) { return (count + each - 1) / each; }

double Milliseconds(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// One piece: global rows (frame x height + row) firstDrawn.. drawn, as
// frames frames of height rows; it gives rows firstKept.. of the part.
struct Piece {
  uint64_t firstDrawn = 0;
  uint32_t drawnRows = 0, height = 0, frames = 0;
  uint64_t firstKept = 0;
  uint32_t keptRows = 0;
  // Its rows as decoded, until sent, and its kept results, until handed on
  // (streamed): every byte of them written before it is read, so not zeroed.
  std::unique_ptr<uint8_t[]> pixels;
  uint32_t decoded = 0;
  std::unique_ptr<uint8_t[]> kept;
  int done = 0;
  int code = kExitOk;
};

std::vector<Piece> ListPieces(const PieceShape& shape, uint32_t height, uint32_t frames) {
  std::vector<Piece> pieces;
  if (shape.keptRows > 0 && shape.keptRows < height) {
    const std::vector<BandRows> bands = CutBands(height, shape.keptRows, shape.margin);
    for (uint32_t frame = 0; frame < frames; frame++) {
      for (const BandRows& band : bands) {
        Piece piece;
        piece.firstDrawn = uint64_t{frame} * height + band.firstDrawn;
        piece.drawnRows = piece.height = band.drawnRows;
        piece.frames = 1;
        piece.firstKept = uint64_t{frame} * height + band.firstKept;
        piece.keptRows = band.keptRows;
        pieces.push_back(std::move(piece));
      }
    }
    return pieces;
  }
  for (uint32_t first = 0; first < frames; first += shape.framesEach) {
    Piece piece;
    piece.frames = std::min(shape.framesEach, frames - first);
    piece.height = height;
    piece.firstDrawn = piece.firstKept = uint64_t{first} * height;
    piece.drawnRows = piece.keptRows = piece.frames * height;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// How many bands a row can lie in beyond its own: narrow bands overlap
// many, and all of them are open at once while it is decoded.
size_t Overlap(const PieceShape& shape) {
  if (shape.keptRows == 0) return 0;
  return static_cast<size_t>(Above(2 * shape.margin, shape.keptRows)) + 1;
}

// The part's rows into pieces as they are decoded, the pieces to the pool
// no more than `ahead` at a time beyond those handed on, and their results
// handed on in order.
class PieceRun {
 public:
  PieceRun(HostPool* pool, PictureFile* picture, const std::string& name, const PieceShape& shape,
           const ResultSink& results, const ReplySink& sink)
      : pool_(pool),
        picture_(picture),
        name_(name),
        results_(results),
        sink_(sink),
        rowBytes_(size_t{picture->width} * 3),
        pieces_(ListPieces(shape, picture->height, picture->frameCount)),
        ahead_(pool->hosts() + 2 + Overlap(shape)),
        partial_(rowBytes_) {}

  int Run(uint32_t* received, std::string* readFailure) {
    started_ = Milliseconds();
    const int decoded = SendPixels(
        picture_, [this](const uint8_t* bytes, size_t count) { return Take(bytes, count); },
        readFailure);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Decoding broke off: no piece more is sent, those out are waited for,
      // those begun are dropped.
      if (decoded != 1) failed_ = 1;
      for (size_t index : open_) {
        pieces_[index].done = 1;
        pieces_[index].code = kExitFailed;
        pieces_[index].pixels.reset();
        finished_++;
      }
      open_.clear();
    }
    for (;;) {
      HandOn();
      std::unique_lock<std::mutex> hold(lock_);
      if (finished_ == opened_) break;
      changed_.wait(hold, [&] { return finished_ == opened_ || ReadyLocked(); });
    }
    HandOn();
    SayEffectTime();
    *received = static_cast<uint32_t>(handedRows_ / picture_->height);
    return code_;
  }

 private:
  // Decoded bytes, in order, cut into rows.
  int Take(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      const size_t part = std::min(count, rowBytes_ - filled_);
      if (filled_ == 0 && part == rowBytes_) {
        if (!TakeRow(bytes)) return 0;
      } else {
        memcpy(partial_.data() + filled_, bytes, part);
        filled_ += part;
        if (filled_ == rowBytes_) {
          filled_ = 0;
          if (!TakeRow(partial_.data())) return 0;
        }
      }
      bytes += part;
      count -= part;
    }
    return 1;
  }

  int TakeRow(const uint8_t* row) {
    const uint64_t at = row_++;
    while (next_ < pieces_.size() && pieces_[next_].firstDrawn <= at) {
      if (!WaitForRoom()) return 0;
      Piece& piece = pieces_[next_];
      piece.pixels.reset(new uint8_t[size_t{piece.drawnRows} * rowBytes_]);
      open_.push_back(next_++);
      std::lock_guard<std::mutex> hold(lock_);
      opened_++;
    }
    for (size_t k = 0; k < open_.size();) {
      Piece& piece = pieces_[open_[k]];
      memcpy(piece.pixels.get() + (at - piece.firstDrawn) * rowBytes_, row, rowBytes_);
      if (++piece.decoded < piece.drawnRows) {
        k++;
        continue;
      }
      Submit(open_[k]);
      open_.erase(open_.begin() + static_cast<long>(k));
    }
    return 1;
  }

  int ReadyLocked() const { return handed_ < opened_ && pieces_[handed_].done; }

  // Until fewer than `ahead` pieces are out; 0 once a piece has failed.
  int WaitForRoom() {
    for (;;) {
      HandOn();
      std::unique_lock<std::mutex> hold(lock_);
      if (failed_) return 0;
      if (opened_ - handed_ < ahead_) return 1;
      changed_.wait(hold, [&] { return failed_ || ReadyLocked(); });
    }
  }

  void Submit(size_t index) {
    Piece* piece = &pieces_[index];
    auto host = std::make_shared<HostPiece>();
    host->width = picture_->width;
    host->height = piece->height;
    host->frames = piece->frames;
    host->name = name_;
    host->send = [this, piece](HostProcess* to, std::string*) {
      const int sent =
          SendPictureRecord(to, picture_->width, piece->height, piece->frames, name_) &&
          SendPixelBytes(to, piece->pixels.get(), size_t{piece->drawnRows} * rowBytes_);
      piece->pixels.reset();
      return sent;
    };
    host->takeFrame = [this, piece](HostProcess* from, uint32_t frame) {
      return TakeResultFrame(from, piece, frame);
    };
    host->sink.say = [this](int isError, const std::string& text) { Say(isError, text); };
    // The part's progress is its rows handed on, not one piece's.
    host->sink.progress = [](int) {};
    host->done = [this, piece](int code, uint32_t received, const std::string&) {
      std::lock_guard<std::mutex> hold(lock_);
      if (code == kExitOk && received != piece->frames) {
        sink_.say(1, name_ + ": the host program sent " + std::to_string(received) + " of " +
                         std::to_string(piece->frames) + " frames");
        code = kExitFailed;
      }
      piece->code = code;
      piece->done = 1;
      finished_++;
      if (code != kExitOk && code_ == kExitOk) code_ = code;
      if (code != kExitOk) failed_ = 1;
      drawn_ = Milliseconds();
      changed_.notify_all();
    };
    pool_->Submit(std::move(host));
  }

  // A result frame of the piece: its kept rows where they go, the margin
  // passed over.
  int TakeResultFrame(HostProcess* from, Piece* piece, uint32_t frame) {
    const uint64_t first = piece->firstDrawn + uint64_t{frame} * piece->height;
    const uint64_t keptEnd = piece->firstKept + piece->keptRows;
    const uint64_t from0 = std::min(std::max(first, piece->firstKept), first + piece->height);
    const uint64_t to0 = std::max(std::min(first + piece->height, keptEnd), from0);
    if (!ReadPayload(from, nullptr, (from0 - first) * rowBytes_)) return 0;
    if (to0 > from0) {
      uint8_t* into;
      if (results_.results != nullptr) {
        into = results_.results + from0 * rowBytes_;
      } else {
        if (!piece->kept) piece->kept.reset(new uint8_t[size_t{piece->keptRows} * rowBytes_]);
        into = piece->kept.get() + (from0 - piece->firstKept) * rowBytes_;
      }
      if (!ReadPayload(from, into, (to0 - from0) * rowBytes_)) return 0;
    }
    return ReadPayload(from, nullptr, (first + piece->height - to0) * rowBytes_);
  }

  // The pieces done, in order, to the rows' ring (or, held whole, only
  // counted); off the lock, as the ring waits for its encoder.
  void HandOn() {
    for (;;) {
      Piece* piece;
      int handing;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (!ReadyLocked()) return;
        piece = &pieces_[handed_];
        handing = piece->code == kExitOk && !failed_;
      }
      if (handing && results_.results == nullptr) {
        if (rows_ == nullptr) rows_ = results_.startRows();
        for (size_t at = 0; at < piece->keptRows;) {
          size_t count = 0;
          uint8_t* room = rows_->Room(&count);
          if (room == nullptr) break;  // the encoder gave up: it says why
          count = std::min(count, piece->keptRows - at);
          memcpy(room, piece->kept.get() + at * rowBytes_, count * rowBytes_);
          rows_->Filled(count);
          at += count;
        }
      }
      piece->kept.reset();
      std::lock_guard<std::mutex> hold(lock_);
      if (handing) {
        handedRows_ = piece->firstKept + piece->keptRows;
        const uint64_t all = uint64_t{picture_->height} * picture_->frameCount;
        sink_.progress(static_cast<int>(handedRows_ * 100 / all));
      }
      handed_++;
      changed_.notify_all();
    }
  }

  // The hosts' own words, but for the time each took: one line for the part.
  void Say(int isError, const std::string& text) {
    const char kTime[] = "the effect took ";
    if (!isError && text.compare(0, sizeof kTime - 1, kTime) == 0) {
      std::lock_guard<std::mutex> hold(lock_);
      hostMilliseconds_ += atof(text.c_str() + sizeof kTime - 1);
      timedPieces_++;
      return;
    }
    sink_.say(isError, text);
  }

  void SayEffectTime() {
    if (timedPieces_ == 0) return;
    char line[160];
    snprintf(line, sizeof line,
             "the effect took %.1f ms in %zu pieces on %zu hosts (%.1f ms in all)",
             drawn_ - started_, timedPieces_, pool_->hosts(), hostMilliseconds_);
    sink_.say(0, line);
  }

  HostPool* const pool_;
  PictureFile* const picture_;
  const std::string name_;
  const ResultSink results_;
  const ReplySink sink_;
  const size_t rowBytes_;
  std::vector<Piece> pieces_;
  const size_t ahead_;
  // The decoding side's alone.
  std::vector<uint8_t> partial_;
  size_t filled_ = 0;
  uint64_t row_ = 0;
  size_t next_ = 0;
  std::deque<size_t> open_;
  ResultRows* rows_ = nullptr;
  // Under the lock.
  std::mutex lock_;
  std::condition_variable changed_;
  size_t opened_ = 0, finished_ = 0, handed_ = 0;
  uint64_t handedRows_ = 0;
  int failed_ = 0, code_ = kExitOk;
  double started_ = 0, drawn_ = 0, hostMilliseconds_ = 0;
  size_t timedPieces_ = 0;
};

}  // namespace

int DrawPart(HostPool* pool, PictureFile* picture, uint32_t expectedFrames, const std::string& name,
             const PieceShape& shape, const ResultSink& results, const ReplySink& sink,
             uint32_t* received, std::string* readFailure) {
  *received = 0;
  if (!shape.whole) {
    PieceRun run(pool, picture, name, shape, results, sink);
    return run.Run(received, readFailure);
  }
  const size_t rowBytes = size_t{picture->width} * 3;
  const size_t frameBytes = rowBytes * picture->height;
  ResultRows* rows = nullptr;
  auto piece = std::make_shared<HostPiece>();
  piece->width = picture->width;
  piece->height = picture->height;
  piece->frames = expectedFrames;
  piece->name = name;
  piece->send = [picture, name](HostProcess* host, std::string* failure) {
    return SendPicture(host, picture, name, failure);
  };
  piece->takeFrame = [&](HostProcess* from, uint32_t frame) {
    if (results.results != nullptr) {
      return ReadPayload(from, results.results + frame * frameBytes, frameBytes);
    }
    if (frame == 0) rows = results.startRows();
    for (size_t left = picture->height; left > 0;) {
      size_t count = 0;
      uint8_t* room = rows->Room(&count);
      // The encoder gave up: the rest is passed over.
      if (room == nullptr) return ReadPayload(from, nullptr, left * rowBytes);
      count = std::min(count, left);
      if (!ReadPayload(from, room, count * rowBytes)) return 0;
      rows->Filled(count);
      left -= count;
    }
    return 1;
  };
  piece->sink = sink;
  std::mutex lock;
  std::condition_variable changed;
  int done = 0, code = -1;
  piece->done = [&](int doneCode, uint32_t frames, const std::string& failure) {
    std::lock_guard<std::mutex> hold(lock);
    code = doneCode;
    *received = frames;
    *readFailure = failure;
    done = 1;
    changed.notify_all();
  };
  pool->Submit(piece);
  std::unique_lock<std::mutex> hold(lock);
  changed.wait(hold, [&] { return done != 0; });
  return code;
}
