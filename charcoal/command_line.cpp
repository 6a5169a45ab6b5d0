// Options are long (--name VALUE or --name=VALUE); -o, -h, -r and -- are
// the only short ones, and - alone is standard input or output; every other
// argument starting with - is an unknown option. Numbers are decimal, whole,
// in the option's range. The host's options are checked here too, so that a
// bad one is a usage error before anything starts.
#include "command_line.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "charcoal_settings.h"
#include "option_words.h"
#include "output_paths.h"
#include "picture_formats.h"
#include "picture_write.h"

std::string commandName = "charcoal";

namespace {

enum Destination { kOwn, kHost, kBoth };

struct OptionSpec {
  const char* name;
  OptionValueKind kind;
  int32_t minimum, maximum;
  Destination destination;
  // Where an own option's value goes: a flag set to 1, a number or a text.
  int CommandLine::*flag;
  int32_t CommandLine::*number;
  std::string CommandLine::*text;
};

using C = CommandLine;
const int32_t kAny = INT32_MIN, kAll = INT32_MAX;

// The effect's settings first, so that --help lists them so.
const OptionSpec kOptionTable[] = {
    {"--balance", kNumber, kBalanceRange.minimum, kBalanceRange.maximum, kHost, {}, {}, {}},
    {"--stroke-length",
     kNumber,
     kStrokeLengthRange.minimum,
     kStrokeLengthRange.maximum,
     kHost,
     {},
     {},
     {}},
    {"--level", kNumber, kLevelRange.minimum, kLevelRange.maximum, kHost, {}, {}, {}},
    {"--quality", kNumber, 1, 100, kOwn, {}, &C::quality, {}},
    {"--format", kText, 0, 0, kOwn, {}, {}, &C::outputFormat},
    {"--save-options", kText, 0, 0, kOwn, {}, {}, &C::saveOptions},
    {"--output-dir", kText, 0, 0, kOwn, {}, {}, &C::outputFolder},
    {"--overwrite", kNoValue, 0, 0, kOwn, &C::overwrite, {}, {}},
    {"--recursive", kNoValue, 0, 0, kOwn, &C::recursive, {}, {}},
    {"--keep-time", kNoValue, 0, 0, kOwn, &C::keepTime, {}, {}},
    {"--jobs", kNumber, 1, 256, kOwn, {}, &C::jobs, {}},
    {"--plugin", kText, 0, 0, kHost, {}, {}, {}},
    {"--quiet", kNoValue, 0, 0, kOwn, &C::quiet, {}, {}},
    {"--bar", kNoValue, 0, 0, kOwn, &C::bar, {}, {}},
    {"--time", kNoValue, 0, 0, kBoth, &C::time, {}, {}},
    {"--check", kNoValue, 0, 0, kHost, {}, {}, {}},
    {"--trace", kNoValue, 0, 0, kBoth, &C::trace, {}, {}},
    {"--help", kNoValue, 0, 0, kOwn, &C::help, {}, {}},
    {"--version", kNoValue, 0, 0, kOwn, &C::version, {}, {}},
    {"--query", kNoValue, 0, 0, kBoth, &C::query, {}, {}},
    {"--dialog", kNoValue, 0, 0, kBoth, &C::dialog, {}, {}},
    {"--add", kNoValue, 0, 0, kHost, {}, {}, {}},
    {"--no-help", kNoValue, 0, 0, kHost, {}, {}, {}},
    {"--flags", kNumber, 0, kAll, kHost, {}, {}, {}},
    {"--progress", kTwoNumbers, kAny, kAll, kHost, {}, {}, {}},
    {"--poll-esc", kNumber, kAny, kAll, kHost, {}, {}, {}},
    {"--esc-at", kNumber, 1, kAll, kHost, {}, {}, {}},
    {"--frames", kNumber, 1, 1000, kBoth, {}, &C::frameRepeats, {}},
};

const ShortOption<char> kShortOptions[] = {
    {"-o", "--output-dir"}, {"-h", "--help"}, {"-r", "--recursive"}};

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& entry : kOptionTable) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

int EndsWithSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

// A folder given where an output file goes: meant for -o. (A folder with a
// picture's name is an output that cannot be written, said when it is.)
int NamesFolder(const std::string& path) {
  struct stat status;
  return EndsWithSlash(path) || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                                 OutputFormatOfPath(path) == nullptr);
}

// What the options say about the files, checked once they are all read.
int CheckFiles(CommandLine* line, const std::vector<std::string>& files) {
  if (line->help || line->version) return 1;
  if (!line->outputFormat.empty() && OutputFormatNamed(line->outputFormat) == nullptr) {
    PrintError("--format: '%s' is not one of %s", line->outputFormat.c_str(),
               WritableFormatList().c_str());
    return 0;
  }
  for (const std::string& option : line->hostOptions) {
    if ((option == "--add" || option == "--no-help") && !line->dialog) {
      return PrintError("--add and --no-help go with --dialog"), 0;
    }
  }
  if (line->dialog && !line->outputFolder.empty()) {
    return PrintError("--dialog takes one INPUT and OUTPUT"), 0;
  }
  if (line->query) {
    if (!files.empty() || !line->outputFolder.empty()) {
      return PrintError("--query takes no files"), 0;
    }
    return 1;
  }
  if (line->quality > 0 && NamesSaveOption(line->saveOptions, "Q")) {
    return PrintError("--quality and Q= in --save-options both set the quality: give one"), 0;
  }
  if (!line->outputFolder.empty()) {
    if (files.empty()) return PrintError("give one or more inputs before -o (see --help)"), 0;
    for (const std::string& file : files) {
      if (file == "-") return PrintError("standard input (-) goes with one OUTPUT, not with -o"), 0;
    }
    if (IsOutputPattern(line->outputFolder) && !line->outputFormat.empty() &&
        OutputFormatOfPath(line->outputFolder) != nullptr) {
      return PrintError("--format and the extension of -o %s both choose the format: give one",
                        line->outputFolder.c_str()),
             0;
    }
    line->inputs = files;
    return 1;
  }
  if (files.size() != 2) {
    if (files.size() >= 2 && NamesFolder(files.back())) {
      PrintError("%s is a folder: to write into a folder, give it with -o (-o %s)",
                 files.back().c_str(), files.back().c_str());
      return 0;
    }
    return PrintError("give an INPUT and an OUTPUT file, or inputs and -o OUTDIR (see --help)"), 0;
  }
  line->inputs.push_back(files[0]);
  line->output = files[1];
  if (line->output == "-") {
    if (line->outputFormat.empty()) {
      return PrintError("writing to standard output (-) needs --format (%s)",
                        WritableFormatList().c_str()),
             0;
    }
    return 1;
  }
  if (!line->outputFormat.empty()) {
    return PrintError("--format goes with -o OUTDIR or the output - (standard output)"), 0;
  }
  if (NamesFolder(line->output)) {
    PrintError("%s is a folder: to write into a folder, give it with -o (-o %s)",
               line->output.c_str(), line->output.c_str());
    return 0;
  }
  if (OutputFormatOfPath(line->output) == nullptr) {
    PrintError(
        "cannot write %s: unsupported output format (use %s; to write into a folder, "
        "give it with -o)",
        line->output.c_str(), WritableFormatList().c_str());
    return 0;
  }
  return 1;
}

}  // namespace

void PrintError(const char* format, ...) {
  // One line at a time, and none after a stop's (which keeps the lock).
  flockfile(stderr);
  fprintf(stderr, "%s: ", commandName.c_str());
  va_list list;
  va_start(list, format);
  vfprintf(stderr, format, list);
  va_end(list);
  fprintf(stderr, "\n");
  funlockfile(stderr);
}

int ParseCommandLine(int argc, char** argv, CommandLine* line) {
  *line = CommandLine{};
  line->frameRepeats = 1;
  if (argc > 0 && argv[0][0] != '\0') {
    const char* slash = strrchr(argv[0], '/');
    commandName = slash != nullptr ? slash + 1 : argv[0];
  }
  std::vector<std::string> files;
  int optionsEnded = 0;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = 1;
      continue;
    }
    OptionValues<char> values;
    const OptionSpec* entry = ReadOption<OptionSpec>(
        argc, argv, &i, kShortOptions, FindOption, [](const std::string& word) { return word; },
        &values);
    if (entry == nullptr) return 0;
    if (entry->destination != kHost) {
      if (entry->flag != nullptr) line->*entry->flag = 1;
      if (entry->number != nullptr) line->*entry->number = values.numbers[0];
      if (entry->text != nullptr) line->*entry->text = values.words[0];
    }
    if (entry->destination != kOwn) {
      line->hostOptions.push_back(entry->name);
      for (const std::string& value : values.words) line->hostOptions.push_back(value);
    }
  }
  return CheckFiles(line, files);
}
