#include "progress_bar.h"

#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "write_all.h"

namespace {

const long kBarWidth = 30, kNarrowestBar = 10;
const long kNameWidth = 36, kNarrowestName = 12;

// Written with write(2) so that the line is never half in a stdio buffer;
// under stderr's lock, as every line there is.
void Put(const std::string& text) {
  flockfile(stderr);
  WriteAll(2, text.data(), text.size());
  funlockfile(stderr);
}

// A line wider than the terminal would wrap, and \r would then redraw
// only its last part.
long Columns(void) {
  winsize size;
  return ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// "12 of 30 files, 1:05 left": the time left at the pace so far, once
// some work is done.
std::string CountText(const ProgressBar& bar) {
  if (bar.files < 2) return "";
  std::string text = std::to_string(bar.done) + " of " + std::to_string(bar.files) + " files";
  if (bar.work <= 0 || bar.done >= bar.files) return text;
  const double left = SecondsSince(bar.started) * (bar.files - bar.work) / bar.work;
  const long seconds = static_cast<long>(left + 0.5);
  char clock[32];
  if (seconds >= 3600) {
    snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
             seconds % 60);
  } else {
    snprintf(clock, sizeof clock, "%ld:%02ld", seconds / 60, seconds % 60);
  }
  return text + ", " + clock + " left";
}

}  // namespace

void DrawProgress(ProgressBar* bar, const std::string& name, int percent, const char* phase) {
  if (!bar->enabled) return;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const std::string count = CountText(*bar);
  if (bar->drawn && percent == bar->lastPercent && bar->lastPhase == phase &&
      bar->lastCount == count) {
    return;
  }
  bar->lastPercent = percent;
  bar->lastPhase = phase;
  bar->lastCount = count;
  char text[64];
  snprintf(text, sizeof text, "] %3d%%", percent);
  const std::string tail = text + (phase[0] != '\0' ? std::string(" ") + phase : std::string()) +
                           (count.empty() ? std::string() : "  " + count);
  // The bar narrows first, then the name, to keep the line on one row.
  const long room = Columns() - 1 - static_cast<long>(tail.size()) - 2;
  long nameWidth = std::min(static_cast<long>(name.size()), kNameWidth);
  const long barWidth = std::max(kNarrowestBar, std::min(kBarWidth, room - nameWidth));
  nameWidth = std::min(nameWidth, std::max(kNarrowestName, room - barWidth));
  const std::string shown = static_cast<long>(name.size()) > nameWidth
                                ? "..." + name.substr(name.size() - nameWidth + 3)
                                : name;
  const long filled = percent * barWidth / 100;
  Put("\r\033[K" + shown + " [" + std::string(filled, '#') + std::string(barWidth - filled, '.') +
      tail);
  bar->drawn = 1;
}

void CountFiles(ProgressBar* bar, size_t done, size_t files, double work) {
  if (bar->files == 0) bar->started = SecondsSince(0);
  bar->done = done;
  bar->files = files;
  bar->work = work;
}

double SecondsSince(double started) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9 - started;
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
