// Jobs from the command line and their way through the host processes:
// each worker starts one host (before its first picture is read) and takes
// the next picture, reads it, runs it and stages its outputs; the main
// thread then commits and reports each picture in input order.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"

// Runs every picture of the command line (--dry-run: only says what it
// would write); the exit code. With --time, or --verbose in a batch, a
// last line says what was drawn and how long since started (SecondsSince).
int RunBatch(const CommandLine& line, const std::string& hostFolder, double started);
// Wipes the progress line, for the stop that exits meanwhile.
void ClearBatchProgress(void);
