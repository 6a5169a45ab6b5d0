// What every sweep run shares: pictures from the model's cases, a watcher
// that compares the destination with the model at every Esc poll, and the
// checks every run ends with (no violation, nothing leaked or left locked,
// the source unchanged, notices in order).
#pragma once

#include <string>
#include <vector>

#include "module_harness.h"
#include "sweep_cases.h"

const std::vector<ModelCase>& ModelCases();

// Follows the destination through the run: at every Esc poll it finds the
// buffer the module last locked for writing (a new one starts a new frame)
// and compares it with the model after that many counted rows.
struct DestinationWatch {
  const ModelCase* model = nullptr;
  std::vector<uint8_t> initial;  // the host-made destination's bytes; empty: unknown
  BufferHandle destination = 0;
  int32_t rows = 0;    // counted rows of the current frame
  int32_t frames = 0;  // destinations seen
  std::string firstMismatch;
};
extern DestinationWatch watch;

class SweepTest : public ModuleTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  BufferHandle NewPictureOf(const ModelCase& c);
  // A destination made by the host, filled with a pattern of its own.
  BufferHandle NewHostDestination(const ModelCase& c);
  // Starts the watch for a run of `c`; initial as for DestinationWatch.
  void Watch(const ModelCase& c, std::vector<uint8_t> initial = {});
  // Notices of one run or of each frame in turn: a begin (when expected), step
  // values strictly rising and within the range, an end with progressEnd.
  void ExpectProgressShape(const std::vector<Notice>& notices, int32_t start, int32_t end,
                           bool begun, const std::string& label);
  void ExpectSourceUnchanged(BufferHandle source, const ModelCase& c, const std::string& label);
};
