// What a batch will do, worked out before anything is read or written: the
// inputs (folders walked), each one's outputs by folder or pattern, frames
// and pages numbered, and every clash or unwritable output refused.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "output_paths.h"
#include "picture_formats.h"
#include "picture_read.h"

struct FileJob {
  std::string input;
  std::string output;  // as named ("-": standard output)
  const OutputFormat* format = nullptr;
  std::vector<std::string> outputs;  // every file it is expected to write
  std::string refusal;               // set when the job is not run: the whole message
  int inputIsFile = 0;               // a regular file, whose times these are
  PictureExtent extent;              // its headers' size and frames, looked at once
  int keepTime = 0;                  // give the outputs these times
  struct timespec times[2] = {};
};

struct BatchPlan {
  std::vector<FileJob> jobs;
  std::vector<FileIdentity> inputs;  // every input file, for the same-file check
};

// The jobs of the command line (--update: those whose outputs are not all
// up to date, the others counted in a line); 0 with a line said when there
// are none. Output folders are made, unless the run is only planned.
int PlanBatch(const CommandLine& line, BatchPlan* plan);
// Says every refusal of the plan in input order, before anything is drawn;
// when listing (--dry-run), each input's outputs too, one line each on
// standard output. The number of jobs refused.
size_t SayPlan(const BatchPlan& plan, int listing);
// The job, other than index, whose planned outputs hold path; -1 if none.
int PlannedElsewhere(const BatchPlan& plan, size_t index, const std::string& path);
