// Options are long (--name VALUE or --name=VALUE); -o, -r, -u, -n, -v, -h
// and -- are the only short ones, and - alone is standard input or output; every other
// argument starting with - is an unknown option. Numbers are decimal, whole,
// in the option's range. The host's options are checked here too, so that a
// bad one is a usage error before anything starts.
#include "command_line.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "host_option_table.h"
#include "name_options.h"
#include "output_paths.h"
#include "picture_formats.h"
#include "picture_write.h"

std::string commandName = "charcoal";

namespace {

// The command's own options, beside those that pass through to the host.
enum OwnOptionId {
  kOptionQuality = kHostOptionCount,
  kOptionFormat,
  kOptionSaveOptions,
  kOptionBackground,
  kOptionOutputFolder,
  kOptionOverwrite,
  kOptionRecursive,
  kOptionKeepTime,
  kOptionUpdate,
  kOptionDryRun,
  kOptionJobs,
  kOptionWhole,
  kOptionBandRows,
  kOptionQuiet,
  kOptionBar,
  kOptionVerbose,
  kOptionHelp,
  kOptionVersion,
  kOptionHosts,
  kOptionEndHosts,
};

const OptionSpec kOwnOptions[] = {
    {"--quality", kNumber, 1, 100, "N", "", kOptionQuality},
    {"--format", kText, 0, 0, "EXT", "", kOptionFormat},
    {"--save-options", kText, 0, 0, "S", "", kOptionSaveOptions},
    {"--background", kText, 0, 0, "COLOUR", "", kOptionBackground},
    {"--output-dir", kText, 0, 0, "D", "", kOptionOutputFolder},
    {"--overwrite", kNoValue, 0, 0, "", "", kOptionOverwrite},
    {"--recursive", kNoValue, 0, 0, "", "", kOptionRecursive},
    {"--keep-time", kNoValue, 0, 0, "", "", kOptionKeepTime},
    {"--update", kNoValue, 0, 0, "", "", kOptionUpdate},
    {"--dry-run", kNoValue, 0, 0, "", "", kOptionDryRun},
    {"--jobs", kNumber, 1, 256, "N", "", kOptionJobs},
    {"--whole", kNoValue, 0, 0, "", "", kOptionWhole},
    {"--band-rows", kNumber, 1, 65535, "N", "", kOptionBandRows},
    {"--quiet", kNoValue, 0, 0, "", "", kOptionQuiet},
    {"--bar", kNoValue, 0, 0, "", "", kOptionBar},
    {"--verbose", kNoValue, 0, 0, "", "", kOptionVerbose},
    {"--help", kNoValue, 0, 0, "", "", kOptionHelp},
    {"--version", kNoValue, 0, 0, "", "", kOptionVersion},
    {"--hosts", kNoValue, 0, 0, "", "", kOptionHosts},
    {"--end-hosts", kNoValue, 0, 0, "", "", kOptionEndHosts},
};

const ShortOption<char> kShortOptions[] = {{"-o", "--output-dir"}, {"-r", "--recursive"},
                                           {"-u", "--update"},     {"-n", "--dry-run"},
                                           {"-v", "--verbose"},    {"-h", "--help"}};

const OptionSpec* FindOption(const std::string& name) {
  const OptionSpec* own = FindInTable(kOwnOptions, name);
  return own != nullptr ? own : FindInTable(kHostOptionTable, name);
}

// An option's value where the command keeps it; those of the host's options
// that the command acts on as well are kept and handed on.
void StoreOption(CommandLine* line, const OptionSpec& entry, const OptionValues<char>& values) {
  if (entry.id < kHostOptionCount) {
    line->hostOptions.push_back(entry.name);
    for (const std::string& value : values.words) line->hostOptions.push_back(value);
  }
  const std::string text = values.words.empty() ? std::string() : values.words[0];
  // What one host run shows, or how the plug-in is run, is the point of
  // these: the picture goes to one host whole, not in bands over several.
  for (int id : {int{kOptionPlugin}, int{kOptionCheck}, int{kOptionTrace}, int{kOptionDialog},
                 int{kOptionFlags}, int{kOptionProgress}, int{kOptionPollEscape}, int{kOptionEscAt},
                 int{kOptionFrames}, int{kOptionWhole}}) {
    if (entry.id == id) line->whole = 1;
  }
  switch (entry.id) {
    case kOptionStrokeLength: line->strokeLength = values.numbers[0]; break;
    case kOptionTime: line->time = 1; break;
    case kOptionTrace: line->trace = 1; break;
    case kOptionQuery: line->query = 1; break;
    case kOptionDialog: line->dialog = 1; break;
    case kOptionPlugin: line->pluginGiven = 1; break;
    case kOptionAdd: line->dialogAdd = 1; break;
    case kOptionNoHelp: line->dialogNoHelp = 1; break;
    case kOptionFrames: line->frameRepeats = values.numbers[0]; break;
    case kOptionQuality: line->quality = values.numbers[0]; break;
    case kOptionFormat: line->outputFormat = text; break;
    case kOptionSaveOptions:
      line->saveOptions = text;
      line->saveOptionsGiven = entry.name;
      break;
    case kOptionBackground: line->backgroundName = text; break;
    case kOptionOutputFolder: line->outputFolder = text; break;
    case kOptionOverwrite: line->overwrite = 1; break;
    case kOptionRecursive: line->recursive = 1; break;
    case kOptionKeepTime: line->keepTime = 1; break;
    case kOptionUpdate: line->update = 1; break;
    case kOptionDryRun: line->dryRun = 1; break;
    case kOptionJobs: line->jobs = values.numbers[0]; break;
    case kOptionBandRows: line->bandRows = values.numbers[0]; break;
    case kOptionQuiet: line->quiet = 1; break;
    case kOptionBar: line->bar = 1; break;
    case kOptionVerbose: line->verbose = 1; break;
    case kOptionHelp: line->help = 1; break;
    case kOptionVersion: line->version = 1; break;
    case kOptionHosts: line->listHosts = 1; break;
    case kOptionEndHosts: line->endHosts = 1; break;
  }
}

int EndsWithSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

// A folder given where an output file goes: meant for -o. (A folder with a
// picture's name is an output that cannot be written, said when it is.)
int NamesFolder(const std::string& path) {
  struct stat status;
  return EndsWithSlash(path) || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                                 OutputFormatOfPath(path) == nullptr);
}

int RefuseUnwritable(const std::string& name, const char* hint) {
  PrintError("cannot write %s: unsupported output format (use %s%s)", name.c_str(),
             WritableFormatList().c_str(), hint);
  return 0;
}

// The saver's options written after the output's name (out.jpg[Q=40]), as
// libvips' users write them: taken as --save-options is, and both given
// is one too many.
int TakeNameOptions(std::string* name, CommandLine* line) {
  std::string file, options;
  if (!SplitNameOptions(*name, &file, &options) || !IsPictureExtension(file)) return 1;
  if (!line->saveOptions.empty()) {
    PrintError("--save-options and %s both give the saver's options: give one", name->c_str());
    return 0;
  }
  line->saveOptions = options;
  line->saveOptionsGiven = *name;
  *name = file;
  return 1;
}

// Standard output takes the format --format names, else the input's own,
// as its extension says (standard input has none to say).
int CheckStandardOutputFormat(const CommandLine& line) {
  if (!line.outputFormat.empty()) return 1;
  const std::string& input = line.inputs[0];
  if (input != "-" && OutputFormatOfPath(FileOfName(input)) != nullptr) return 1;
  PrintError("writing to standard output (-) needs --format (%s): %s", WritableFormatList().c_str(),
             input == "-" ? "standard input has no name to tell its format"
                          : (input + " names no format written here").c_str());
  return 0;
}

// What the options say about the files, checked once they are all read.
int CheckFiles(CommandLine* line, const std::vector<std::string>& files) {
  if (line->help || line->version) return 1;
  if (line->listHosts || line->endHosts) {
    if (!files.empty()) return PrintError("--hosts and --end-hosts take no files"), 0;
    return 1;
  }
  if (!line->outputFormat.empty() && OutputFormatNamed(line->outputFormat) == nullptr) {
    PrintError("--format: '%s' is not one of %s", line->outputFormat.c_str(),
               WritableFormatList().c_str());
    return 0;
  }
  const char* refusal = DialogOptionsRefusal(line->dialog, line->dialogAdd, line->dialogNoHelp);
  if (refusal != nullptr) return PrintError("%s", refusal), 0;
  if (line->dialog && !line->outputFolder.empty()) {
    return PrintError("--dialog takes one INPUT and OUTPUT"), 0;
  }
  if (line->query) {
    if (!files.empty() || !line->outputFolder.empty()) {
      return PrintError("--query takes no files"), 0;
    }
    return 1;
  }
  if (!line->backgroundName.empty() && !ParsePaperColour(line->backgroundName, &line->background)) {
    PrintError(
        "--background: '%s' is not a colour (a name such as white or black, #RRGGBB or "
        "R,G,B)",
        line->backgroundName.c_str());
    return 0;
  }
  if (!line->outputFolder.empty()) {
    if (files.empty()) return PrintError("give one or more inputs before -o (see --help)"), 0;
    if (!TakeNameOptions(&line->outputFolder, line)) return 0;
    // Standard input has a name to give only to an output that is one file.
    for (const std::string& file : files) {
      if (file == "-" && !(files.size() == 1 && IsOutputFile(line->outputFolder))) {
        return PrintError("standard input (-) goes with one OUTPUT, not with -o"), 0;
      }
    }
    if (IsOutputPattern(line->outputFolder) && IsPictureExtension(line->outputFolder)) {
      if (OutputFormatOfPath(line->outputFolder) == nullptr) {
        return RefuseUnwritable(line->outputFolder, "");
      }
      if (!line->outputFormat.empty()) {
        return PrintError("--format and the extension of -o %s both choose the format: give one",
                          line->outputFolder.c_str()),
               0;
      }
    }
    line->inputs = files;
  } else {
    if (files.size() != 2) {
      if (files.size() >= 2 && NamesFolder(files.back())) {
        PrintError("%s is a folder: to write into a folder, give it with -o (-o %s)",
                   files.back().c_str(), files.back().c_str());
        return 0;
      }
      return PrintError("give an INPUT and an OUTPUT file, or inputs and -o OUTDIR (see --help)"),
             0;
    }
    line->inputs.push_back(files[0]);
    line->output = files[1];
    if (!TakeNameOptions(&line->output, line)) return 0;
    if (line->output == "-") {
      if (!CheckStandardOutputFormat(*line)) return 0;
    } else if (!line->outputFormat.empty()) {
      return PrintError("--format goes with -o OUTDIR or the output - (standard output)"), 0;
    } else if (NamesFolder(line->output)) {
      PrintError("%s is a folder: to write into a folder, give it with -o (-o %s)",
                 line->output.c_str(), line->output.c_str());
      return 0;
    } else if (OutputFormatOfPath(line->output) == nullptr) {
      return RefuseUnwritable(line->output, "; to write into a folder, give it with -o");
    }
  }
  if (line->quality > 0 && NamesSaveOption(line->saveOptions, "Q")) {
    PrintError("--quality and Q= in %s both set the quality: give one",
               line->saveOptionsGiven.c_str());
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
  line->strokeLength = kStrokeLengthRange.byDefault;
  if (argc > 0 && argv[0][0] != '\0') {
    const char* slash = strrchr(argv[0], '/');
    commandName = slash != nullptr ? slash + 1 : argv[0];
  }
  std::vector<std::string> files;
  if (!ReadCommandLine(
          argc, argv, kShortOptions, FindOption, [](const std::string& word) { return word; }, 1,
          [line](const OptionSpec& entry, const OptionValues<char>& values) {
            return StoreOption(line, entry, values), 1;
          },
          &files)) {
    return 0;
  }
  return CheckFiles(line, files);
}
