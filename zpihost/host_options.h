// The command line: the host's options (host_option_table.h), read into the
// request they make (host_request.h), and the program's own (kOwnOptions in
// host_options.cpp), each with its value kind, range and help.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host_request.h"

struct HostOptions : HostRequest {
  std::wstring input;   // a BMP file
  std::wstring output;  // the BMP file to write
  int quiet;
  int bar;  // draw the progress bar even when stderr is no console
  int help;
  int version;
  int serve;  // pictures from stdin, results to stdout (serve.cpp)
};

// 1 when the command line makes sense; else 0 with a message printed (the
// caller exits with 2).
int ParseOptions(int argc, wchar_t** argv, HostOptions* options);
// The --help text.
void PrintUsage(void);
