// The progress bar on standard error, one line a file, redrawn in place:
// the name, a bar of the host's progress, what is happening ("writing")
// and, in a batch, how many files are done and the time left.
// Not thread-safe: the batch draws it under its own lock.
#pragma once

#include <stddef.h>

#include <string>

struct ProgressBar {
  int enabled = 0;
  int drawn = 0;  // a line is on the screen, not ended
  int lastPercent = -1;
  std::string lastPhase;
  std::string lastCount;
  // A batch: files done of files, and the work done in files (one at 40%
  // counts 0.4) since started (seconds), for the time left.
  size_t files = 0, done = 0;
  double work = 0, started = 0;
};

// Draws name at percent (0..100) and phase; redraws only when they change.
void DrawProgress(ProgressBar* bar, const std::string& name, int percent, const char* phase);
// The batch's count as it stands (drawn with the next line): done of files
// finished, and work files' worth done in all.
void CountFiles(ProgressBar* bar, size_t done, size_t files, double work);
// Seconds on the monotonic clock since started (0: since its own start),
// for the time left and the whole job's time.
double SecondsSince(double started);
// Ends the line drawn, so that it stays.
void EndProgressLine(ProgressBar* bar);
// Wipes the line drawn, so that a message can take its place.
void ClearProgressLine(ProgressBar* bar);
