// One run of the charcoal command over a picture: its rows go to the
// command's standard input as the pipe takes them, the drawing's rows are
// handed on as they come back, and the bar's percentage and the command's
// lines are reported, all in the GLib main context that was the thread's
// default when the run started. Nothing here knows GIMP.
//
// Callers ignore SIGPIPE, as libgimp does in every plug-in, so that a
// command that stops early fails a write rather than ending the caller. The
// command gets SIGINT when the caller ends, however it ends (GIMP's cancel
// kills a plug-in): it then ends its hosts and exits 3.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ppm_rows.h"

// Rows [y, y + count) of the picture to fill, 3 bytes a pixel.
using FillRows = std::function<void(int32_t y, int32_t count, uint8_t* rgb)>;

enum RunEnd { kRunDrawn, kRunFailed, kRunCancelled };

struct RunResult {
  RunEnd end;
  std::string message;  // one sentence when it failed
};

struct RunHooks {
  FillRows fill;
  TakeRows take;
  std::function<void(int percent)> percent;
  std::function<void(const std::string& line)> line;  // what the command said, bar aside
  std::function<void(const RunResult& result)> done;  // the last call of a run
};

struct RunState;

// A started run. Deleting it before done cancels the run and calls no hook
// again; the command is waited for in the main context all the same.
class CommandRun {
 public:
  // Starts commandLine (DrawingCommandLine's) over a width x height picture.
  // A command that cannot start comes to done too, from the main context.
  CommandRun(const std::vector<std::string>& commandLine, int32_t width, int32_t height,
             RunHooks hooks);
  ~CommandRun();
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

  // Asks the command to stop (SIGINT); done follows with kRunCancelled once
  // it has ended.
  void Cancel();

 private:
  RunState* state_;
};

// Runs commandLine to its end in a main context of its own; hooks.done is
// not used.
RunResult RunCommandToEnd(const std::vector<std::string>& commandLine, int32_t width,
                          int32_t height, RunHooks hooks);
