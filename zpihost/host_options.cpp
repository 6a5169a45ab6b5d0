// Options are long (--name VALUE or --name=VALUE); -o, -h and -- are the
// only short ones; every other argument starting with - is an unknown
// option. Numbers are decimal, whole, in the option's range.
#include "host_options.h"

#include <stdio.h>
#include <wchar.h>

#include "frame_exchange.h"
#include "host_option_table.h"
#include "host_records.h"
#include "image_io.h"
#include "messages.h"
#include "wide_text.h"

namespace {

// The host program's own options, beside those the command passes through.
enum OwnOptionId { kOptionHelp = kBarOptionEnd, kOptionVersion, kOptionServe };

// The ids count on from kBarOptionEnd because StoreOption's switch and the help's lookup take
// these and the shared options' ids alike; two options with one id would be confused there.
const OptionSpec kOwnOptions[] = {
    {"--help", kNoValue, 0, 0, "", "this text", kOptionHelp},
    {"--version", kNoValue, 0, 0, "", "the program's version", kOptionVersion},
    {"--serve", kNoValue, 0, 0, "",
     "run pictures that come as raw frames on standard input and\n"
     "answer on standard output, until the input ends (how the\n"
     "charcoal command uses this program)",
     kOptionServe},
};

// Short spellings of table entries.
const ShortOption<wchar_t> kShortOptions[] = {{L"-h", "--help"}, {L"/?", "--help"}};

const OptionSpec* FindOption(const std::string& name) {
  return FindProgramOption(kOwnOptions, name);
}

// Every option goes through TakeHostOption first, with its numbers and first word; the switch then
// sets the fields that HostOptions adds to the request. Ids it does not list need nothing more
// here.
int StoreOption(HostOptions* options, const OptionSpec& entry,
                const OptionValues<wchar_t>& values) {
  // An option without a value has no words, so words[0] may be read only after the empty test.
  TakeHostOption(options, entry.id, values.numbers,
                 values.words.empty() ? std::string() : Utf8(values.words[0]));
  switch (entry.id) {
    case kOptionQuiet: options->quiet = 1; break;
    case kOptionBar: options->bar = 1; break;
    case kOptionHelp: options->help = 1; break;
    case kOptionVersion: options->version = 1; break;
    case kOptionServe: options->serve = 1; break;
  }
  return 1;
}

std::string ToolNameOf(const wchar_t* path) {
  std::wstring name(path);
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name = name.substr(slash + 1);
  size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos && _wcsicmp(name.c_str() + dot, L".exe") == 0) name.resize(dot);
  return name.empty() ? std::string("zpihost") : Utf8(name);
}

}  // namespace

// The order of the checks matters: help and version come first, then the dialog's rules, which
// hold for every mode, then --serve and --query, which take no files, and last the two file names.
// Only the last way out fills input and output.
int ParseOptions(int argc, wchar_t** argv, HostOptions* options) {
  *options = HostOptions{};
  // Set before any option is read, so that a refusal from the reading already starts with the
  // right name.
  if (argc > 0) toolName = ToolNameOf(argv[0]);
  std::vector<std::wstring> files;
  if (!ReadCommandLine(
          argc, argv, kShortOptions, FindOption, Utf8, 0,
          [options](const OptionSpec& entry, const OptionValues<wchar_t>& values) {
            return StoreOption(options, entry, values);
          },
          &files)) {
    return 0;
  }
  // Returning here lets --help work without files or beside options that would otherwise be
  // refused together. Words that cannot be read as options have already failed above.
  if (options->help || options->version) return 1;
  const char* refusal = DialogOptionsRefusal(*options);
  // PrintError returns nothing, so the comma supplies the 0. The refusal goes through %s so that a
  // percent sign in it would not be taken as a format.
  if (refusal != nullptr) return PrintError("%s", refusal), 0;
  // Done before the --serve branch returns, so a served run with --dialog gets the same flags as a
  // run on files.
  if (options->dialog) {
    options->flags = kActionApply | (options->dialogAdd ? kActionAdd : 0u) |
                     (options->dialogNoHelp ? kActionNoHelp : 0u);
  }
  if (options->serve) {
    if (options->query) return PrintError("--query and --serve do not go together"), 0;
    if (!files.empty()) {
      return PrintError("--serve takes no files: the pictures come on standard input"), 0;
    }
    return 1;
  }
  if (options->query) {
    if (!files.empty()) return PrintError("--query takes no files"), 0;
    return 1;
  }
  if (files.size() != 2) {
    return PrintError("give an INPUT and an OUTPUT file (see --help)"), 0;
  }
  options->input = files[0];
  options->output = files[1];
  // Only the extension is judged here; the contents are checked when the file is decoded. With
  // a.bmp and b.png the first pass accepts, and the second reports that b.png cannot be written.
  for (int f = 0; f < 2; f++) {
    if (!IsBmpPath(files[f])) {
      PrintError(
          "cannot %s %s: zpihost reads and writes BMP files only; pictures of other "
          "formats go through the charcoal command",
          f == 0 ? "read" : "write", Utf8(files[f]).c_str());
      return 0;
    }
  }
  return 1;
}

void PrintUsage(void) {
  const char* name = toolName.c_str();
  // The name is passed once for each of the three usage lines; another such line needs another
  // argument.
  printf(
      "Usage: %s [options] INPUT.bmp OUTPUT.bmp\n"
      "       %s --serve [options]\n"
      "       %s --query [--plugin PATH]\n"
      "\n"
      "Turns a picture into a charcoal drawing with the Charcoal effect, loaded from its\n"
      "plug-in file and driven as the editor drives it. On its own it reads and writes\n"
      "BMP files only: 24-bit, or 32-bit whose alpha channel comes out unchanged beside\n"
      "the drawn colours. Pictures of every other format, and batches, go through the\n"
      "charcoal command, which runs this program with --serve. With --frames N the\n"
      "results go to OUTPUT numbered -1, -2, ... before the extension. Output appears\n"
      "only when the whole run succeeded: it is written to a temporary file beside it\n"
      "(.NAME.PID.tmp, removed however the program stops) and renamed.\n"
      "\n",
      name, name, name);
  // Printed in this order. A kHelpText entry carries its own text, while the others name options
  // by id, so their wording stays in the option tables.
  const std::vector<HelpEntry> entries = {
      {kHelpText, "Settings (defaults come from the effect):\n"},
      {kOptionBalance, nullptr, kOptionLevel},
      {kHelpText, "Running:\n"},
      {kOptionPlugin, nullptr},
      {kOptionQuiet, nullptr, kOptionBar},
      {kOptionTime, nullptr, kOptionTrace},
      {kOptionHelp, nullptr},
      {kOptionVersion, nullptr},
      {kHelpText,
       "Options take their value as --name VALUE or --name=VALUE; -- ends the options.\n"
       "Numbers are decimal. Esc or Ctrl+C in the console cancels a run: nothing is\n"
       "written, exit code 3.\n"
       "\n"
       "The settings dialog, as in the editor:\n"},
      {kOptionDialog, nullptr, kOptionNoHelp},
      {kHelpText, "\nFor experiments and scripts:\n"},
      {kOptionQuery, nullptr, kOptionFrames},
      {kOptionServe, nullptr},
  };
  // The lookup is given kOwnOptions so that ids such as kOptionServe are found as well as the
  // shared ones.
  PrintOptionsHelp(
      entries, kShortOptions, [](int id) { return FindProgramOptionId(kOwnOptions, id); }, Utf8);
  // The limits are printed just before the exit codes because code 4 speaks of "those limits".
  printf(
      "\n"
      "\n"
      "%s"
      "\n"
      "Exit codes: 0 done, 1 failed (the input, the output, the effect, or the stand-in\n"
      "found leaked buffers or contract violations), 2 bad command line, 3 cancelled,\n"
      "4 a picture on standard input over those limits (--serve).\n",
      kHostLimitsHelp);
}
