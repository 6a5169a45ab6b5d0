// A picture's result rows on their way from the host to the encoder, through
// a ring of a bounded number of rows: the host's frames are read into it
// while the encoder, on a thread of its own, takes them out in order, so
// that a long animation's results are never held whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>
#include <vips/vips8>

class ResultRows {
 public:
  // rows rows of rowBytes each in all; the ring holds ringRows of them.
  ResultRows(size_t rowBytes, size_t rows, size_t ringRows);
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  size_t rows() const { return rows_; }

  // The host's side: room for the next rows, *count of them (at least one,
  // up to the ring's end), once the encoder has taken enough; nullptr when
  // the encoder has given up (what is left is then to be skipped). The
  // room is the host's side's alone until Filled.
  uint8_t* Room(size_t* count);
  void Filled(size_t count);
  // No more rows come: those missing never will.
  void Stop();

  // The encoder's side, from any thread: rows top .. top + count - 1, each
  // handed to take (its number, its bytes) once they are all in. 0 when
  // they never will be, or when a row is asked for again after it was
  // taken.
  int Take(size_t top, size_t count, const std::function<void(size_t, const uint8_t*)>& take);
  // The encoder takes no more: the host's side then waits no longer.
  void GiveUp();

 private:
  void Grow();

  const size_t rowBytes_, rows_;
  size_t ring_;
  std::vector<uint8_t> bytes_;  // ring_ rows
  std::vector<uint8_t> taken_;  // of each place in the ring: its row was taken
  size_t filled_ = 0;           // rows in so far
  size_t released_ = 0;         // every row before it taken, its place free again
  int stopped_ = 0, gaveUp_ = 0;
  int waiting_ = 0;  // takes waiting for their rows
  std::mutex lock_;
  std::condition_variable changed_;
};

// The rows of a picture's width that one of libvips' strip buffers holds:
// its sinks work two of them ahead of what they write (one computed while
// the other is written), and every stage of a pipeline keeps its own.
size_t LibraryStripRows(void);

// How many rows of rowBytes a picture's ring holds at first: 8 MB of them,
// at least four strips' worth (twice what the encoder asks ahead of what it
// writes), and no more than all of them.
size_t RingRows(size_t rowBytes, size_t rows);

// The rows as a libvips image, width x rows, three bands of 8 bits, which
// libvips reads as it asks for its strips (once each, top to bottom).
vips::VImage RowsImage(ResultRows* rows, int width);
