// What the charcoal command says on its standard error when given --bar: its
// progress bar, redrawn in place ("\r\033[K" and "NAME [###...]  42% phase"),
// and lines ("charcoal: ..."), which a failure ends with the one that says
// why. Read a piece at a time, as it comes.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>

class CommandMessages {
 public:
  CommandMessages(std::function<void(int percent)> onPercent,
                  std::function<void(const std::string& line)> onLine)
      : onPercent_(std::move(onPercent)), onLine_(std::move(onLine)) {}
  // The next bytes of standard error; the bar's percentage goes to onPercent
  // when it grows, every whole line that is not the bar to onLine.
  void Feed(const char* text, size_t size);
  // What the command last said in a line of its own ("" if nothing).
  const std::string& lastLine() const { return lastLine_; }

 private:
  void TakeSegment(int endsLine);

  std::function<void(int)> onPercent_;
  std::function<void(const std::string&)> onLine_;
  std::string segment_;  // since the last \r or \n
  int percent_ = -1;
  std::string lastLine_;
};

// The bar's percentage in one redrawn segment, or -1 when it is not the bar.
int BarPercent(const std::string& visible);

// A line of the command as one sentence for a person in GIMP: without the
// program's and standard input's names, capitalised, with a full stop.
std::string SentenceOf(const std::string& line);
