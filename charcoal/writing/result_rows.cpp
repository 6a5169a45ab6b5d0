#include "result_rows.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "frame_exchange.h"

ResultRows::ResultRows(size_t rowBytes, size_t rows, size_t ringRows)
    : rowBytes_(rowBytes),
      rows_(rows),
      ring_(std::max<size_t>(1, ringRows)),
      bytes_(ring_ * rowBytes),
      taken_(ring_) {}

uint8_t* ResultRows::Room(size_t* count) {
  std::unique_lock<std::mutex> hold(lock_);
  while (!gaveUp_ && filled_ - released_ == ring_) {
    // Waits for the encoder to take rows; should it wait for rows itself
    // while the ring stays full (libvips working further ahead than the
    // ring holds), the ring grows rather than both waiting for ever.
    const size_t before = released_;
    if (!changed_.wait_for(hold, std::chrono::seconds(1), [&] { return released_ != before; }) &&
        waiting_ > 0) {
      Grow();
    }
  }
  if (gaveUp_ || filled_ >= rows_) return nullptr;
  const size_t place = filled_ % ring_;
  *count = std::min({ring_ - (filled_ - released_), ring_ - place, rows_ - filled_});
  return bytes_.data() + place * rowBytes_;
}

void ResultRows::Grow() {
  const size_t ring = std::min(rows_, ring_ * 2);
  std::vector<uint8_t> bytes(ring * rowBytes_), taken(ring);
  for (size_t row = released_; row < filled_; row++) {
    memcpy(bytes.data() + (row % ring) * rowBytes_, bytes_.data() + (row % ring_) * rowBytes_,
           rowBytes_);
    taken[row % ring] = taken_[row % ring_];
  }
  bytes_.swap(bytes);
  taken_.swap(taken);
  ring_ = ring;
}

void ResultRows::Filled(size_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  filled_ += count;
  changed_.notify_all();
}

void ResultRows::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = 1;
  changed_.notify_all();
}

void ResultRows::GiveUp() {
  std::lock_guard<std::mutex> hold(lock_);
  gaveUp_ = 1;
  changed_.notify_all();
}

int ResultRows::Take(size_t top, size_t count,
                     const std::function<void(size_t, const uint8_t*)>& take) {
  const size_t end = top + count;
  std::unique_lock<std::mutex> hold(lock_);
  // Rows already given back can never be handed over.
  if (top < released_ || end > rows_) return 0;
  waiting_++;
  changed_.wait(hold, [&] { return stopped_ || filled_ >= end; });
  waiting_--;
  if (filled_ < end) return 0;
  for (size_t row = top; row < end; row++) {
    if (taken_[row % ring_]) return 0;
  }
  // Copied while held: the ring may grow (and move) between takes.
  for (size_t row = top; row < end; row++) {
    take(row, bytes_.data() + (row % ring_) * rowBytes_);
    taken_[row % ring_] = 1;
  }
  while (released_ < filled_ && taken_[released_ % ring_]) taken_[released_++ % ring_] = 0;
  changed_.notify_all();
  return 1;
}

size_t LibraryStripRows(void) {
  // As libvips sizes them (vips_get_tile_size): enough for its threads'
  // tiles of 128 x 128 across a typical 1000 pixels, or their fat strips of
  // 16 rows each.
  const size_t threads = static_cast<size_t>(std::max(1, vips_concurrency_get()));
  return std::max<size_t>(128 * ((128 * threads + 999) / 1000), 16 * threads);
}

size_t RingRows(size_t rowBytes, size_t rows) {
  return std::min(
      rows, std::max<size_t>(4 * LibraryStripRows(), 8 * kMiB / std::max<size_t>(1, rowBytes)));
}

namespace {

int GenerateRows(VipsRegion* out, void* /*sequence*/, void* a, void* /*b*/, gboolean* /*stop*/) {
  ResultRows* rows = static_cast<ResultRows*>(a);
  const VipsRect& area = out->valid;
  const size_t left = static_cast<size_t>(area.left) * 3,
               bytes = static_cast<size_t>(area.width) * 3;
  const int taken = rows->Take(area.top, area.height, [&](size_t row, const uint8_t* from) {
    memcpy(VIPS_REGION_ADDR(out, area.left, static_cast<int>(row)), from + left, bytes);
  });
  if (!taken) {
    vips_error("charcoal", "%s", "the host's results broke off");
    return -1;
  }
  return 0;
}

}  // namespace

vips::VImage RowsImage(ResultRows* rows, int width) {
  VipsImage* image = vips_image_new();
  vips_image_init_fields(image, width, static_cast<int>(rows->rows()), 3, VIPS_FORMAT_UCHAR,
                         VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
  VipsImage* none[] = {nullptr};
  if (vips_image_pipeline_array(image, VIPS_DEMAND_STYLE_THINSTRIP, none) != 0 ||
      vips_image_generate(image, nullptr, GenerateRows, nullptr, rows, nullptr) != 0) {
    g_object_unref(image);
    throw vips::VError();
  }
  return vips::VImage(image);
}
