// Options are long (--name VALUE or --name=VALUE); -o, -h and -- are the
// only short ones; every other argument starting with - is an unknown
// option. Numbers are decimal, whole, in the option's range.
#include "host_options.h"

#include "dialog_mode.h"
#include "file_job.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#include "charcoal_settings.h"
#include "host_records.h"
#include "option_words.h"
#include "wide_text.h"

std::string toolName = "zpihost";

namespace {

struct OptionSpec {
  const char* name;
  OptionValueKind kind;
  int32_t minimum, maximum;
  // Where the value goes: a flag set to 1, a number, a text, or (for the
  // rest) a function given the checked numbers or the text; it returns 0
  // with a message printed when the value is not acceptable.
  int HostOptions::*flag;
  int32_t HostOptions::*number;
  std::wstring HostOptions::*text;
  int (*store)(HostOptions* options, const int32_t* numbers, const std::wstring& text);
};

template <int kSetting>
int StoreSetting(HostOptions* options, const int32_t* numbers, const std::wstring&) {
  options->settings[kSetting] = numbers[0];
  options->settingGiven[kSetting] = 1;
  return 1;
}

int StoreFlags(HostOptions* options, const int32_t* numbers, const std::wstring&) {
  options->flags = static_cast<uint32_t>(numbers[0]);
  return 1;
}

int StoreProgress(HostOptions* options, const int32_t* numbers, const std::wstring&) {
  options->progressStart = numbers[0];
  options->progressEnd = numbers[1];
  return 1;
}

using O = HostOptions;
const int32_t kAny = INT32_MIN, kAll = INT32_MAX;

// In CharcoalParams order first, so that the help text lists them so.
const OptionSpec kOptionTable[] = {
    {"--balance",
     kNumber,
     kBalanceRange.minimum,
     kBalanceRange.maximum,
     {},
     {},
     {},
     StoreSetting<0>},
    {"--stroke-length",
     kNumber,
     kStrokeLengthRange.minimum,
     kStrokeLengthRange.maximum,
     {},
     {},
     {},
     StoreSetting<1>},
    {"--level", kNumber, kLevelRange.minimum, kLevelRange.maximum, {}, {}, {}, StoreSetting<2>},
    {"--plugin", kText, 0, 0, {}, {}, &O::pluginPath, nullptr},
    {"--quiet", kNoValue, 0, 0, &O::quiet, {}, {}, nullptr},
    {"--bar", kNoValue, 0, 0, &O::bar, {}, {}, nullptr},
    {"--time", kNoValue, 0, 0, &O::time, {}, {}, nullptr},
    {"--check", kNoValue, 0, 0, &O::check, {}, {}, nullptr},
    {"--trace", kNoValue, 0, 0, &O::trace, {}, {}, nullptr},
    {"--help", kNoValue, 0, 0, &O::help, {}, {}, nullptr},
    {"--version", kNoValue, 0, 0, &O::version, {}, {}, nullptr},
    {"--query", kNoValue, 0, 0, &O::query, {}, {}, nullptr},
    {"--dialog", kNoValue, 0, 0, &O::dialog, {}, {}, nullptr},
    {"--add", kNoValue, 0, 0, &O::dialogAdd, {}, {}, nullptr},
    {"--no-help", kNoValue, 0, 0, &O::dialogNoHelp, {}, {}, nullptr},
    {"--flags", kNumber, 0, kAll, {}, {}, {}, StoreFlags},
    {"--progress", kTwoNumbers, kAny, kAll, {}, {}, {}, StoreProgress},
    {"--poll-esc", kNumber, kAny, kAll, {}, &O::pollEscape, {}, nullptr},
    {"--esc-at", kNumber, 1, kAll, {}, &O::escAt, {}, nullptr},
    {"--frames", kNumber, 1, 1000, {}, &O::frameRepeats, {}, nullptr},
    {"--serve", kNoValue, 0, 0, &O::serve, {}, {}, nullptr},
};

int StoreValue(const OptionSpec& entry, HostOptions* options, const int32_t* numbers,
               const std::wstring& text) {
  if (entry.store != nullptr) return entry.store(options, numbers, text);
  if (entry.flag != nullptr) options->*entry.flag = 1;
  if (entry.number != nullptr) options->*entry.number = numbers[0];
  if (entry.text != nullptr) options->*entry.text = text;
  return 1;
}

// Short spellings of table entries.
const ShortOption<wchar_t> kShortOptions[] = {{L"-h", "--help"}, {L"/?", "--help"}};

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& entry : kOptionTable) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

void (*messageSink)(int isError, const char* line) = nullptr;

void PrintMessage(int isError, const char* format, va_list list) {
  if (messageSink != nullptr) {
    char line[1024];
    vsnprintf(line, sizeof line, format, list);
    messageSink(isError, line);
    return;
  }
  FILE* stream = isError ? stderr : stdout;
  if (isError) fprintf(stream, "%s: ", toolName.c_str());
  vfprintf(stream, format, list);
  fprintf(stream, "\n");
  fflush(stream);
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

void SetMessageSink(void (*sink)(int isError, const char* line)) { messageSink = sink; }

void PrintError(const char* format, ...) {
  va_list list;
  va_start(list, format);
  PrintMessage(1, format, list);
  va_end(list);
}

void PrintLine(const char* format, ...) {
  va_list list;
  va_start(list, format);
  PrintMessage(0, format, list);
  va_end(list);
}

int ParseOptions(int argc, wchar_t** argv, HostOptions* options) {
  *options = HostOptions{};
  if (argc > 0) toolName = ToolNameOf(argv[0]);
  options->flags = kActionRun;
  options->progressEnd = 100;
  options->pollEscape = 1;
  options->frameRepeats = 1;
  std::vector<std::wstring> files;
  int optionsEnded = 0;
  for (int i = 1; i < argc; i++) {
    std::wstring arg = argv[i];
    if (optionsEnded || arg.empty() || (arg[0] != L'-' && arg != L"/?")) {
      files.push_back(arg);
      continue;
    }
    if (arg == L"--") {
      optionsEnded = 1;
      continue;
    }
    OptionValues<wchar_t> values;
    const OptionSpec* entry =
        ReadOption<OptionSpec>(argc, argv, &i, kShortOptions, FindOption, Utf8, &values);
    if (entry == nullptr) return 0;
    if (!StoreValue(*entry, options, values.numbers,
                    values.words.empty() ? std::wstring() : values.words[0])) {
      return 0;
    }
  }
  if (options->help || options->version) return 1;
  if ((options->dialogAdd || options->dialogNoHelp) && !options->dialog) {
    return PrintError("--add and --no-help go with --dialog"), 0;
  }
  if (options->dialog) {
    options->flags = DialogActionFlags(options->dialogAdd, options->dialogNoHelp);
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
      "\n"
      "Settings (defaults come from the effect):\n"
      "  --balance N         threshold of the stroke mask, %d..%d\n"
      "  --stroke-length N   length of the diagonal strokes, %d..%d\n"
      "  --level N           percentage of charcoal mixed into the picture, %d..%d\n"
      "Running:\n"
      "  --plugin PATH       the plug-in file (default: charcoal.zpi beside the program)\n"
      "  --quiet             no progress bar (there is none when stderr is not a console)\n"
      "  --bar               the progress bar even when stderr is not a console\n"
      "  --time              print how long the effect took (reading and writing excluded)\n"
      "  --check             the stand-in checks every pixel access (slower; default: lean,\n"
      "                      as an editor's own buffer library would be)\n"
      "  --trace             print every notice, query and error report the effect sends,\n"
      "                      one line each on stdout (instead of the progress bar), and the\n"
      "                      stand-in's contract violations at the end\n"
      "  --help, --version   this text; the program's version\n"
      "Options take their value as --name VALUE or --name=VALUE; -- ends the options.\n"
      "Numbers are decimal. Esc or Ctrl+C in the console cancels a run: nothing is\n"
      "written, exit code 3.\n"
      "\n"
      "The settings dialog, as in the editor:\n"
      "  --dialog            open INPUT in a picture window and the effect's settings\n"
      "                      dialog over it (the settings above are where it starts).\n"
      "                      Preview shows the result in the picture window, Undo and\n"
      "                      Redo switch between the untouched and the processed\n"
      "                      picture; OK writes OUTPUT and prints the settings as the\n"
      "                      options that repeat the run without the dialog; Cancel\n"
      "                      writes nothing (exit code 3). Esc held during a run\n"
      "                      cancels that run.\n"
      "  --add               with --dialog: add mode; Add is greyed, and OK offers the\n"
      "                      gallery dialog when the picture already shows the chosen\n"
      "                      settings (after a Preview), else applies the effect\n"
      "  --no-help           with --dialog: the dialog without its Help button\n"
      "\n"
      "For experiments and scripts:\n"
      "  --query             print the item record and the defaults, run nothing\n"
      "  --flags N           action flags of the effect's run (default 2, run directly;\n"
      "                      1 or 4 open the settings dialog)\n"
      "  --progress S E      progress range of the callback record (default 0 100)\n"
      "  --poll-esc N        pollEscape of the callback record (default 1; with 0 the\n"
      "                      effect does not poll: --esc-at does nothing, and Esc or\n"
      "                      Ctrl+C cancel only once the run is over, before writing)\n"
      "  --esc-at K          the stand-in's Esc test answers pressed from its Kth poll on\n"
      "  --frames N          run the input's frames N times over as one frame sequence\n"
      "  --serve             run pictures that come as raw frames on standard input and\n"
      "                      answer on standard output, until the input ends (how the\n"
      "                      charcoal command uses this program)\n"
      "\n"
      "Exit codes: 0 done, 1 failed (the input, the output, the effect, or the stand-in\n"
      "found leaked buffers or contract violations), 2 bad command line, 3 cancelled.\n",
      toolName.c_str(), toolName.c_str(), toolName.c_str(), kBalanceRange.minimum,
      kBalanceRange.maximum, kStrokeLengthRange.minimum, kStrokeLengthRange.maximum,
      kLevelRange.minimum, kLevelRange.maximum);
}
