// The command line: the host's options (host_option_table.h), read into the
// request the command makes of its hosts (host_request.h), and the command's
// own (kOwnOptions in command_line.cpp), each with its value kind, range and
// help.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host_request.h"
#include "paper.h"

// The request the command makes of its hosts (a plug-in given named in
// full, for hosts that run in a folder of their own), and the rest.
struct CommandLine : HostRequest {
  std::vector<std::string> inputs;  // files or folders; "-" is standard input
  std::string output;               // INPUT OUTPUT form: the output file ("-": standard output)
  std::string outputFolder;         // -o form: where the outputs go, or a pattern (%s, %d)
  std::string outputFormat;         // --format, an extension without the dot; empty: the input's
  std::string saveOptions;          // --save-options or out.jpg[...], handed to libvips' saver
  std::string saveOptionsGiven;     // for messages: "--save-options S" or the name with them
  std::string backgroundName;       // --background as given
  PaperColour background;           // what alpha is laid on for a format without it
  int32_t quality;                  // 0: the format's default
  int32_t jobs;                     // 0: the processor count
  int whole;  // every frame to one host run whole: --whole, or an option whose point is one run
  int32_t bandRows;  // --band-rows: frames cut into bands that keep so many rows; 0: chosen
  int overwrite;
  int recursive;  // -r: folders given are walked into their sub-folders
  int keepTime;   // each output gets its input's times
  int update;     // -u: an input whose outputs are all newer is skipped
  int dryRun;     // -n: what would be written is printed, nothing else done
  int verbose;    // -v: how each picture was drawn, and the batch's summary
  int quiet;
  int bar;
  int help;
  int version;
  int listHosts;  // --hosts
  int endHosts;   // --end-hosts
};

// The name the user ran the program by ("charcoal"), for messages.
extern std::string commandName;

// 1 when the command line makes sense; else 0 with a message printed (the
// caller exits with 2).
int ParseCommandLine(int argc, char** argv, CommandLine* line);
// The options' part of --help: every option with its help, under headings.
void PrintOptionList(void);
// "charcoal: " and the message, one line on stderr.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
