/*
 * Cuts the command's standard error into segments at each \r or \n, however the bytes are split
 * between calls, and sorts each segment into a percentage or a line. Feed gathers bytes until a
 * terminator comes; TakeSegment then strips the clearing escapes and lets BarPercent decide which
 * kind it is. The unfinished segment and the highest percentage so far carry over between calls.
 * Text after the last terminator is held back until one follows.
 */
#include "command_messages.h"

#include <string.h>

namespace {

const char kClearLine[] = "\033[K";

// What a terminal would show of a segment: the clearing escapes dropped.
std::string Visible(const std::string& segment) {
  std::string shown;
  size_t at = 0;
  for (size_t clear; (clear = segment.find(kClearLine, at)) != std::string::npos;) {
    shown.append(segment, at, clear - at);
    at = clear + strlen(kClearLine);
  }
  return shown.append(segment, at, std::string::npos);
}

int IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int BarPercent(const std::string& visible) {
  // "] NNN%" after the bar's last bracket; the name before it may hold anything.
  const size_t bracket = visible.rfind(']');
  // The last bracket counts, so a name such as "a[1].png" before the bar does no harm.
  if (bracket == std::string::npos) return -1;
  size_t at = bracket + 1;
  while (at < visible.size() && visible[at] == ' ') at++;
  int percent = 0, digits = 0;
  // Three digits at most keep the number small: "] 1000%" stops before its last 0, which is not
  // '%', and gives -1.
  while (at < visible.size() && IsDigit(visible[at]) && digits < 3) {
    percent = percent * 10 + (visible[at++] - '0');
    digits++;
  }
  if (digits == 0 || at == visible.size() || visible[at] != '%' || percent > 100) return -1;
  return percent;
}

std::string SentenceOf(const std::string& line) {
  std::string text = line;
  // Tried in this order, so "charcoal: standard input: no data" loses both names and ends as "No
  // data."
  for (const char* name : {"charcoal: ", "standard input: ", "standard output: "}) {
    if (text.compare(0, strlen(name), name) == 0) text.erase(0, strlen(name));
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  if (text.empty()) return text;
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (strchr(".!?", text.back()) == nullptr) text += '.';
  return text;
}

void CommandMessages::Feed(const char* text, size_t size) {
  for (size_t i = 0; i < size; i++) {
    if (text[i] == '\r' || text[i] == '\n') {
      TakeSegment(text[i] == '\n');
      segment_.clear();
    } else {
      segment_ += text[i];
    }
  }
}

void CommandMessages::TakeSegment(int endsLine) {
  const std::string visible = Visible(segment_);
  const int percent = BarPercent(visible);
  if (percent >= 0) {
    // Redraws with the same or a lower percentage are swallowed; percent_ starts at -1, so 0 is
    // still reported.
    if (percent > percent_) {
      percent_ = percent;
      onPercent_(percent);
    }
    return;
  }
  // A line the bar was wiped for, or one the bar's redraws never touched.
  if (endsLine && !visible.empty()) {
    lastLine_ = visible;
    onLine_(visible);
  }
}
