// The command line: one table of options (kOptionTable in host_options.cpp),
// each with its value kind and range, read into one record.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct HostOptions {
  std::wstring pluginPath;  // empty: charcoal.zpi beside the program
  std::wstring input;       // a BMP file
  std::wstring output;      // the BMP file to write
  int32_t settings[3];      // balance, strokeLength, level; used when given
  int settingGiven[3];
  uint32_t flags;
  int32_t progressStart;
  int32_t progressEnd;
  int32_t pollEscape;
  int32_t escAt;
  int32_t frameRepeats;
  int query;
  int quiet;
  int bar;  // draw the progress bar even when stderr is no console
  int time;
  int check;  // the stand-in checks every pixel access (default: lean)
  int trace;
  int help;
  int version;
  int dialog;        // the settings dialog over a picture window
  int dialogAdd;     // with it: add mode
  int dialogNoHelp;  // with it: no Help button
  int serve;         // pictures from stdin, results to stdout (serve.cpp)
};

// 1 when the command line makes sense; else 0 with a message printed (the
// caller exits with 2).
int ParseOptions(int argc, wchar_t** argv, HostOptions* options);
// The --help text.
void PrintUsage(void);
