/*
 * Writes a PPM header and reads a PPM that arrives in pieces. Feed collects bytes in header_ until
 * ReadHeaderNumbers finds the header whole and its numbers match, then gives the rest of the same
 * piece to TakeWholeRows. Rows that lie whole in a piece go to the callback straight from it; a
 * row split between pieces is put together in partial_ first. Once error_ is set, Feed refuses
 * everything that follows.
 */
#include "ppm_rows.h"

#include <stdio.h>

namespace {

// P6, width, height and maxval, each after white space and comments, then
// one white space character: a header is never longer than this.
const size_t kLongestHeader = 4096;

int IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The header's numbers from text (without the magic), if it is whole: 1 and
// *end past its one last white space; 0 when more bytes are needed; -1 when
// it is not a PPM header.
int ReadHeaderNumbers(const std::string& text, int64_t numbers[3], size_t* end) {
  // Parsing starts over behind the magic on each call, so returning 0 loses nothing: the caller
  // keeps the text and adds to it.
  size_t at = 2;
  for (int n = 0; n < 3; n++) {
    for (;;) {
      if (at == text.size()) return 0;
      if (text[at] == '#') {
        const size_t newline = text.find('\n', at);
        if (newline == std::string::npos) return 0;
        at = newline + 1;
      } else if (IsSpace(text[at])) {
        at++;
      } else {
        break;
      }
    }
    if (text[at] < '0' || text[at] > '9') return -1;
    numbers[n] = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      numbers[n] = numbers[n] * 10 + (text[at] - '0');
      // Checked after each digit, so the 64-bit number cannot overflow however many digits come.
      if (numbers[n] > INT32_MAX) return -1;
      at++;
    }
    // A number that ends with the text may go on in the next piece: 64 could still become 640.
    if (at == text.size()) return 0;
  }
  // Just one white space byte is passed over after maxval. The next byte is already a pixel, even
  // if its value is that of a space or of '#'.
  if (!IsSpace(text[at])) return -1;
  *end = at + 1;
  return 1;
}

}  // namespace

std::string PpmHeader(int32_t width, int32_t height) {
  char text[64];
  snprintf(text, sizeof text, "P6\n%d %d\n255\n", width, height);
  return text;
}

PpmRowReader::PpmRowReader(int32_t width, int32_t height, TakeRows take)
    : width_(width), height_(height), take_(std::move(take)) {}

int PpmRowReader::FeedHeader(const uint8_t* bytes, size_t size, size_t* used) {
  const size_t before = header_.size();
  // The piece may hold pixels behind the header, so no more is copied than fits under the limit.
  const size_t part = size < kLongestHeader - before ? size : kLongestHeader - before;
  header_.append(reinterpret_cast<const char*>(bytes), part);
  if (header_.size() >= 2 && header_.compare(0, 2, "P6") != 0) {
    error_ = "not a binary PPM";
    return 0;
  }
  int64_t numbers[3];
  size_t end = 0;
  const int read = header_.size() < 2 ? 0 : ReadHeaderNumbers(header_, numbers, &end);
  // Still incomplete at the full length counts as damaged, which keeps header_ from growing
  // without end.
  if (read < 0 || (read == 0 && header_.size() == kLongestHeader)) {
    error_ = "a damaged PPM header";
    return 0;
  }
  if (read == 0) {
    *used = size;
    return 1;
  }
  if (numbers[0] != width_ || numbers[1] != height_ || numbers[2] != 255) {
    char text[160];
    snprintf(text, sizeof text, "a picture of %lld x %lld with maxval %lld, not %d x %d with 255",
             static_cast<long long>(numbers[0]), static_cast<long long>(numbers[1]),
             static_cast<long long>(numbers[2]), width_, height_);
    error_ = text;
    return 0;
  }
  // end counts from the start of header_, and before is what earlier pieces brought. For the 11
  // bytes of "P6\n4 2\n255\n" with 5 already held, 6 of this piece are used and its pixels start
  // there.
  headerDone_ = 1;
  header_.clear();
  *used = end - before;
  return 1;
}

int PpmRowReader::Feed(const uint8_t* bytes, size_t size) {
  if (!error_.empty()) return 0;
  size_t at = 0;
  if (!headerDone_) {
    if (!FeedHeader(bytes, size, &at)) return 0;
    if (!headerDone_) return 1;
  }
  TakeWholeRows(bytes + at, size - at);
  return error_.empty();
}

void PpmRowReader::TakeWholeRows(const uint8_t* bytes, size_t size) {
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  while (size > 0) {
    // Tested only while bytes remain, so a piece that ends exactly with the last row is no error.
    if (rowsDone_ == height_) {
      error_ = "more bytes than the picture's rows";
      return;
    }
    // At width 4 a row is 12 bytes. With 5 held, a piece of 30 gives 7 to finish that row, 12 go
    // on directly as one row, and 11 wait in partial_.
    if (!partial_.empty() || size < rowBytes) {
      // A row cut by the end of a piece is gathered here until whole.
      const size_t part = size < rowBytes - partial_.size() ? size : rowBytes - partial_.size();
      partial_.insert(partial_.end(), bytes, bytes + part);
      bytes += part;
      size -= part;
      if (partial_.size() == rowBytes) {
        take_(rowsDone_++, 1, partial_.data());
        partial_.clear();
      }
      continue;
    }
    size_t rows = size / rowBytes;
    const size_t left = static_cast<size_t>(height_ - rowsDone_);
    // The callback is not given rows beyond the height; surplus bytes stay in size and meet the
    // check at the top of the loop.
    if (rows > left) rows = left;
    take_(rowsDone_, static_cast<int32_t>(rows), bytes);
    rowsDone_ += static_cast<int32_t>(rows);
    bytes += rows * rowBytes;
    size -= rows * rowBytes;
  }
}
