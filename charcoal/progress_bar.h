// The progress bar on standard error, one line a file, redrawn in place:
// the name, a bar of the host's progress and what is happening ("writing").
// Not thread-safe: the batch draws it under its own lock.
#pragma once

#include <string>

struct ProgressBar {
  int enabled = 0;
  int drawn = 0;  // a line is on the screen, not ended
  int lastPercent = -1;
  std::string lastPhase;
};

// Draws name at percent (0..100) and phase; redraws only when they change.
void DrawProgress(ProgressBar* bar, const std::string& name, int percent, const char* phase);
// Ends the line drawn, so that it stays.
void EndProgressLine(ProgressBar* bar);
// Wipes the line drawn, so that a message can take its place.
void ClearProgressLine(ProgressBar* bar);
