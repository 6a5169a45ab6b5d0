// Which files a command line asks for, and the whole job of one file: read
// it, check where its output goes, run the effect, write the output.
#pragma once

#include <string>
#include <vector>

#include "effect_run.h"
#include "host_options.h"

struct FileJob {
  std::wstring input;
  std::wstring output;
  int sameOutputAsEarlier;  // two inputs of one name: the later is not run
};

// The jobs in order: INPUT OUTPUT gives one; with -o, each input file and
// the pictures of each input folder (by name) give one each. 0 and a
// message printed when the output folder is missing or nothing is found.
int ListJobs(const HostOptions* options, std::vector<FileJob>* jobs);

// Reads, runs and writes one file; messages printed. An exit code.
int ProcessFile(const LoadedEffect* effect, const HostOptions* options, const FileJob& job);
