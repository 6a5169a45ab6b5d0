/*
 * Compares the picture being made with the model while a run is still going. A probe set on the
 * Esc poll counts rows, has DestinationAfter build the bytes due at that point, and keeps the
 * first difference as text. The probe and the tests share one global, watch: SetUp clears it,
 * Watch must arm it before the run, and the test reads firstMismatch afterwards.
 */
#include "sweep_harness.h"

DestinationWatch watch;

namespace {

// Searches the call log from its newest entry, so that after a change of destination the later
// lock wins. Gives 0 when the log has no such lock.
BufferHandle LastDestinationLocked() {
  StandinBufferCall call = {};
  for (int32_t i = z32tCallCount() - 1; i >= 0; --i) {
    if (z32tCall(i, &call) && call.op == kOpLock && call.argument == kLockDestination) {
      return call.handle;
    }
  }
  return 0;
}

std::string Describe(const ModelCase& c, const std::vector<uint8_t>& expected,
                     const std::vector<uint8_t>& actual, int32_t frame, int32_t rows) {
  // Reports only the first difference; an empty string means a match. With width 4, byte 17 is
  // pixel 5, so x 1, y 1, byte 2. expected must be at least as long as actual.
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    const size_t pixel = i / 3;
    return c.name + " frame " + std::to_string(frame) + " after counted row " +
           std::to_string(rows) + ": x " + std::to_string(pixel % c.width) + " y " +
           std::to_string(pixel / c.width) + " byte " + std::to_string(i % 3) + " is " +
           std::to_string(actual[i]) + ", the model says " + std::to_string(expected[i]);
  }
  return {};
}

int32_t HOSTCALL WatchDestination() {
  if (watch.model == nullptr) return 0;
  const BufferHandle destination = LastDestinationLocked();
  // Another handle means another frame, so its rows count from the start; the first poll then
  // compares with one finished row.
  if (destination != watch.destination) {
    watch.destination = destination;
    watch.rows = 0;
    ++watch.frames;
  }
  ++watch.rows;
  // Rows and frames are still counted after a mismatch, but the first report stays.
  if (!watch.firstMismatch.empty()) return 0;
  const ModelCase& c = *watch.model;
  const std::vector<uint8_t> actual = ReadPicture(destination);
  std::vector<uint8_t> expected;
  // initial describes only the first destination. Otherwise actual is its own base, so bytes the
  // model has not reached compare equal to themselves.
  if (!watch.initial.empty() && watch.frames == 1) {
    expected = DestinationAfter(c, watch.rows, watch.initial);
  } else {
    // Bytes not yet written are the host's; take them as found.
    expected = DestinationAfter(c, watch.rows, actual);
  }
  watch.firstMismatch = Describe(c, expected, actual, watch.frames, watch.rows);
  return 0;
}

}  // namespace

const std::vector<ModelCase>& ModelCases() {
  // Read once, at the first call. The vector then stays put, so watch.model can point into it.
  static const std::vector<ModelCase> cases = ReadModelCases();
  return cases;
}

void SweepTest::SetUp() {
  ModuleTest::SetUp();
  ASSERT_FALSE(ModelCases().empty()) << "no cases in " << SWEEP_CASES_FILE;
  watch = DestinationWatch{};
  c32tSetEscProbe(WatchDestination);
}

void SweepTest::TearDown() {
  c32tSetEscProbe(nullptr);
  watch = DestinationWatch{};
  ModuleTest::TearDown();
}

BufferHandle SweepTest::NewPictureOf(const ModelCase& c) {
  BufferHandle buffer = z32tNewImage(c.width, c.height);
  for (int32_t y = 0; y < c.height; ++y) {
    z32tWriteRow(buffer, y, &c.source[static_cast<size_t>(y) * c.width * 3]);
  }
  return buffer;
}

BufferHandle SweepTest::NewHostDestination(const ModelCase& c) {
  BufferHandle buffer = z32tNewImage(c.width, c.height);
  std::vector<uint8_t> row(static_cast<size_t>(c.width) * 3);
  for (int32_t y = 0; y < c.height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(0xA5 ^ (i * 29 + y * 3));
    z32tWriteRow(buffer, y, row.data());
  }
  return buffer;
}

void SweepTest::Watch(const ModelCase& c, std::vector<uint8_t> initial) {
  watch = DestinationWatch{};
  // Only the address is kept, so c must outlive the run.
  watch.model = &c;
  watch.initial = std::move(initial);
}

void SweepTest::ExpectProgressShape(const std::vector<Notice>& notices, int32_t start, int32_t end,
                                    bool begun, const std::string& label) {
  ASSERT_FALSE(notices.empty()) << label;
  size_t i = 0;
  if (begun) {
    EXPECT_EQ(notices[0], (Notice{kProgressBegin, start})) << label;
    i = 1;
  }
  // Steps rise and stay within the host's range, however wide.
  const int32_t highest = end > start ? end : start;
  int32_t last = start;
  // Stops short of the last notice, which must be the end.
  for (; i + 1 < notices.size(); ++i) {
    EXPECT_EQ(notices[i].code, kProgressStep) << label << ", notice " << i;
    EXPECT_GT(notices[i].value, last) << label << ", notice " << i;
    EXPECT_LE(notices[i].value, highest) << label << ", notice " << i;
    last = notices[i].value;
  }
  EXPECT_EQ(notices.back(), (Notice{kProgressEnd, end})) << label;
}

void SweepTest::ExpectSourceUnchanged(BufferHandle source, const ModelCase& c,
                                      const std::string& label) {
  EXPECT_TRUE(ReadPicture(source) == c.source) << label << ": the source changed";
}
