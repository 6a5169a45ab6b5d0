/*
 * Keeps one line on standard error up to date: DrawProgress wipes and rewrites it, and the other
 * two calls finish or erase it. The ProgressBar remembers what was last drawn, so repeated calls
 * write nothing.
 */
#include "progress_bar.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "write_all.h"

namespace {

const int kBarWidth = 30;
const size_t kNameWidth = 36;

// Written with write(2) so that the line is never half in a stdio buffer;
// under stderr's lock, as every line there is.
void Put(const std::string& text) {
  flockfile(stderr);
  WriteAll(2, text.data(), text.size());
  funlockfile(stderr);
}

}  // namespace

void DrawProgress(ProgressBar* bar, const std::string& name, int percent, const char* phase) {
  if (!bar->enabled) return;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // The name is not compared, so end or clear the line before drawing another.
  if (bar->drawn && percent == bar->lastPercent && bar->lastPhase == phase) return;
  bar->lastPercent = percent;
  bar->lastPhase = phase;
  // A name of 40 bytes becomes "..." and its last 33, 36 in all.
  std::string shown =
      name.size() > kNameWidth ? "..." + name.substr(name.size() - kNameWidth + 3) : name;
  // Rounded down: 50 gives 15 marks, 99 gives 29.
  const int filled = percent * kBarWidth / 100;
  char text[64];
  snprintf(text, sizeof text, "] %3d%%", percent);
  Put("\r\033[K" + shown + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
      text + (phase[0] != '\0' ? std::string(" ") + phase : std::string()));
  bar->drawn = 1;
}

void EndProgressLine(ProgressBar* bar) {
  if (!bar->drawn) return;
  Put("\n");
  bar->drawn = 0;
  bar->lastPercent = -1;
}

void ClearProgressLine(ProgressBar* bar) {
  if (!bar->drawn) return;
  Put("\r\033[K");
  bar->drawn = 0;
  bar->lastPercent = -1;
}
