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

// Turns argv into a checked CommandLine and prints the option help. ParseCommandLine resets the
// record, takes the program's name for messages, and has ReadCommandLine hand each option to
// StoreOption while the other words collect as files. Only then does CheckFiles weigh options and
// files against each other, sort the files into inputs and output, and refuse contradictions with
// one printed line. The checks return 1 to go on and 0 once a message has been said. Options are
// known by one set of ids, shared by the tables, StoreOption's switch and the help list.
std::string commandName = "charcoal";

namespace {

// The command's own options, beside those that pass through to the host.
enum OwnOptionId {
  // Numbered on from kBarOptionEnd, because StoreOption and the help list take host ids and these
  // through the same int; an overlap would make one option act as another.
  kOptionQuality = kBarOptionEnd,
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
  kOptionVerbose,
  kOptionHelp,
  kOptionVersion,
  kOptionHosts,
  kOptionEndHosts,
};

// The help of -o says %s and %d as they are written, %% here.
const OptionSpec kOwnOptions[] = {
    {"--quality", kNumber, 1, 100, "N",
     "quality of lossy formats, %d..%d (JPEG: default 90, chroma\n"
     "kept whole; others: libvips' default)",
     kOptionQuality},
    {"--format", kText, 0, 0, "EXT", "with -o or OUTPUT -: write this format", kOptionFormat},
    {"--save-options", kText, 0, 0, "S",
     "options for libvips' saver, as in \"Q=80,strip\" (these\n"
     "win over the defaults; Q= and --quality: give one)",
     kOptionSaveOptions},
    {"--background", kText, 0, 0, "COLOUR",
     "what a picture with alpha is drawn on when its output holds\n"
     "no alpha (white; a name, #RRGGBB or R,G,B)",
     kOptionBackground},
    {"--output-dir", kText, 0, 0, "D",
     "write each INPUT into folder D under its own name, or by\n"
     "the pattern D (%%s: the name, %%d: the folder), or one\n"
     "INPUT to the file D (a picture's name, no folder there)",
     kOptionOutputFolder},
    {"--overwrite", kNoValue, 0, 0, "",
     "let an output replace one of the inputs or a read-only file", kOptionOverwrite},
    {"--recursive", kNoValue, 0, 0, "", "folders given as INPUT are walked into their sub-folders",
     kOptionRecursive},
    {"--keep-time", kNoValue, 0, 0, "", "give each output its input's modification time",
     kOptionKeepTime},
    {"--update", kNoValue, 0, 0, "",
     "skip a picture whose outputs are all there and none older\n"
     "than it (as cp -u); one line counts the skipped",
     kOptionUpdate},
    {"--dry-run", kNoValue, 0, 0, "",
     "print each INPUT with every output it would write, one\n"
     "line each, and every refusal; write nothing, run nothing",
     kOptionDryRun},
    {"--jobs", kNumber, 1, 256, "N",
     "host processes side by side (default: the processor\n"
     "count, never more than the pieces of drawing nor than the\n"
     "available memory holds): a large frame is drawn in bands,\n"
     "the frames of an animation in groups, over all of them",
     kOptionJobs},
    {"--whole", kNoValue, 0, 0, "",
     "each picture's frames to one host run, as the editor runs\n"
     "the plug-in (--dialog, --frames, --trace, --check, --plugin\n"
     "and the run's own options do so too)",
     kOptionWhole},
    {"--band-rows", kNumber, 1, 65535, "N",
     "cut every frame taller than N rows into bands that keep N\n"
     "rows each, whatever its size (for tests and experiments;\n"
     "the pixels are the same)",
     kOptionBandRows},
    {"--verbose", kNoValue, 0, 0, "",
     "say how each picture was drawn (whole, or in pieces on\n"
     "several hosts), and end a batch with what was drawn and\n"
     "how long it took",
     kOptionVerbose},
    {"--help", kNoValue, 0, 0, "", "this text", kOptionHelp},
    {"--version", kNoValue, 0, 0, "", "the program's version", kOptionVersion},
    {"--hosts", kNoValue, 0, 0, "", "the hosts kept warm for you, and how long each has idled",
     kOptionHosts},
    {"--end-hosts", kNoValue, 0, 0, "", "end them now", kOptionEndHosts},
};

// Each short option stands for a long spelling, which has to match a name in kOwnOptions letter
// for letter.
const ShortOption<char> kShortOptions[] = {{"-o", "--output-dir"}, {"-r", "--recursive"},
                                           {"-u", "--update"},     {"-n", "--dry-run"},
                                           {"-v", "--verbose"},    {"-h", "--help"}};

// The lookup ParseCommandLine gives the reader. Host options are found through it too: StoreOption
// receives ids, such as kOptionPlugin, that kOwnOptions does not hold.
const OptionSpec* FindOption(const std::string& name) {
  return FindProgramOption(kOwnOptions, name);
}

// An option's value where the command keeps it: the host's in the request
// it makes, a plug-in named in full (its hosts run in a folder of their own).
void StoreOption(CommandLine* line, const OptionSpec& entry, const OptionValues<char>& values) {
  // An option without a value has no words, so its text is empty; the cases below that store text
  // belong to options that take one.
  const std::string text = values.words.empty() ? std::string() : values.words[0];
  // Every option is offered to the host request first, the command's own included; the switch
  // below then keeps what the command itself needs. An empty plug-in name is passed on empty, not
  // made into a path.
  TakeHostOption(line, entry.id, values.numbers,
                 entry.id == kOptionPlugin && !text.empty() ? AbsolutePath(text) : text);
  // What one host run shows, or how the plug-in is run, is the point of
  // these: the picture goes to one host whole, not in bands over several.
  for (int id : {int{kOptionPlugin}, int{kOptionCheck}, int{kOptionTrace}, int{kOptionDialog},
                 int{kOptionFlags}, int{kOptionProgress}, int{kOptionPollEscape}, int{kOptionEscAt},
                 int{kOptionFrames}, int{kOptionWhole}}) {
    // This is also where --whole itself is stored, so it has no case in the switch. The flag is
    // only ever raised, whatever options follow. The ids are cast to int because a braced list in
    // a for loop needs one element type.
    if (entry.id == id) line->whole = 1;
  }
  // Ids without a case need nothing more here. --quiet and the bar option are in both places:
  // given to the host request above and remembered here for the command's own output.
  switch (entry.id) {
    case kOptionQuality: line->quality = values.numbers[0]; break;
    case kOptionFormat: line->outputFormat = text; break;
    case kOptionSaveOptions:
      line->saveOptions = text;
      // Kept for messages only, so that a clash can be reported by the spelling the user gave;
      // TakeNameOptions stores the whole output name here instead.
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

// Judged by the text alone, so a folder that does not exist yet counts too. The empty check comes
// first because back() on an empty string is undefined.
int EndsWithSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

// A folder given where an output file goes: meant for -o. (A folder with a
// picture's name is an output that cannot be written, said when it is.)
int NamesFolder(const std::string& path) {
  struct stat status;
  // "out/" is a folder whether or not it exists; "out" is one only if stat finds a folder there,
  // links followed. An existing folder called "x.png" is not counted when its name gives a
  // writable format. A failed stat means no folder.
  return EndsWithSlash(path) || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                                 OutputFormatOfPath(path) == nullptr);
}

// Always returns 0, so that a check can print and fail in one return statement. The hint lands
// inside the parentheses, right after the list of formats, and so brings its own leading "; ".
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
  // Brackets count as options only after a picture's extension; otherwise the name is left as it
  // is, brackets included, and that is no error.
  if (!SplitNameOptions(*name, &file, &options) || !IsPictureExtension(file)) return 1;
  // Tested by the stored text, so --save-options with an empty value does not clash with options
  // in the name.
  if (!line->saveOptions.empty()) {
    PrintError("--save-options and %s both give the saver's options: give one", name->c_str());
    return 0;
  }
  line->saveOptions = options;
  // Must come before the name is cut: for out.jpg[Q=40] the messages keep the full spelling, while
  // saveOptions becomes Q=40 and the name out.jpg.
  line->saveOptionsGiven = *name;
  *name = file;
  return 1;
}

// Standard output takes the format --format names, else the input's own,
// as its extension says (standard input has none to say).
int CheckStandardOutputFormat(const CommandLine& line) {
  // A format given here has already been checked against the writable ones by CheckFiles, so being
  // non-empty is enough. The next line needs inputs[0], which CheckFiles fills before it calls
  // this.
  if (!line.outputFormat.empty()) return 1;
  const std::string& input = line.inputs[0];
  if (input != "-" && OutputFormatOfPath(FileOfName(input)) != nullptr) return 1;
  // The strings built in these arguments live until the whole call ends, so their c_str() pointers
  // stay valid while PrintError formats them.
  PrintError("writing to standard output (-) needs --format (%s): %s", WritableFormatList().c_str(),
             input == "-" ? "standard input has no name to tell its format"
                          : (input + " names no format written here").c_str());
  return 0;
}

// What the options say about the files, checked once they are all read.
int CheckFiles(CommandLine* line, const std::vector<std::string>& files) {
  // Help and version win over every check below: with --help, a wrong --format or a missing file
  // is not reported.
  if (line->help || line->version) return 1;
  if (line->listHosts || line->endHosts) {
    // PrintError returns nothing; the comma lets one statement print the message and return 0. The
    // same form is used throughout this function.
    if (!files.empty()) return PrintError("--hosts and --end-hosts take no files"), 0;
    return 1;
  }
  // Done ahead of both file forms, which afterwards only ask whether a format was given, not
  // whether it is known.
  if (!line->outputFormat.empty() && OutputFormatNamed(line->outputFormat) == nullptr) {
    PrintError("--format: '%s' is not one of %s", line->outputFormat.c_str(),
               WritableFormatList().c_str());
    return 0;
  }
  const char* refusal = DialogOptionsRefusal(*line);
  // Passed through "%s" so that a percent sign in the refusal is printed and not taken as a
  // conversion.
  if (refusal != nullptr) return PrintError("%s", refusal), 0;
  if (line->dialog && !line->outputFolder.empty()) {
    return PrintError("--dialog takes one INPUT and OUTPUT"), 0;
  }
  // A query ends here, before files are counted: inputs and output stay empty, and the background
  // and quality checks below are not reached.
  if (line->query) {
    if (!files.empty() || !line->outputFolder.empty()) {
      return PrintError("--query takes no files"), 0;
    }
    return 1;
  }
  // Parsed straight into line->background; without the option that field keeps its default.
  if (!line->backgroundName.empty() && !ParsePaperColour(line->backgroundName, &line->background)) {
    PrintError(
        "--background: '%s' is not a colour (a name such as white or black, #RRGGBB or "
        "R,G,B)",
        line->backgroundName.c_str());
    return 0;
  }
  // The two forms part here. An empty -o value counts as not given and falls to the INPUT OUTPUT
  // form.
  if (!line->outputFolder.empty()) {
    if (files.empty()) return PrintError("give one or more inputs before -o (see --help)"), 0;
    // Has to run before the tests below, which look at the extension: "out/%s.jpg[Q=40]" must
    // already be "out/%s.jpg" when they see it.
    if (!TakeNameOptions(&line->outputFolder, line)) return 0;
    // Standard input has a name to give only to an output that is one file.
    for (const std::string& file : files) {
      // So "-" passes only as the sole input and with an output that is a single file; "- a.jpg -o
      // out.png" is refused for its two inputs.
      if (file == "-" && !(files.size() == 1 && IsOutputFile(line->outputFolder))) {
        return PrintError("standard input (-) goes with one OUTPUT, not with -o"), 0;
      }
    }
    // A pattern ending in a picture's extension, such as "out/%s.png", fixes the format itself, so
    // it must be writable and --format would be a second choice. Patterns without one, and plain
    // folders, may go with --format.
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
      // Two files are already excluded, so this means three or more. "a.jpg b.jpg out/" is the way
      // cp is used, and gets advice about -o instead of the general message.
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
    // The brackets go first, so that the tests for "-", a folder and the format below see the bare
    // name.
    if (!TakeNameOptions(&line->output, line)) return 0;
    // Tested before the rest because "-" has no extension and would otherwise be refused as an
    // unsupported format. It is also the one output in this form that --format may go with.
    if (line->output == "-") {
      if (!CheckStandardOutputFormat(*line)) return 0;
    } else if (!line->outputFormat.empty()) {
      // The folder test comes before the format test: a folder mostly has no picture extension,
      // and would be called an unsupported format without the advice to use -o.
      return PrintError("--format goes with -o OUTDIR or the output - (standard output)"), 0;
    } else if (NamesFolder(line->output)) {
      PrintError("%s is a folder: to write into a folder, give it with -o (-o %s)",
                 line->output.c_str(), line->output.c_str());
      return 0;
    } else if (OutputFormatOfPath(line->output) == nullptr) {
      return RefuseUnwritable(line->output, "; to write into a folder, give it with -o");
    }
  }
  // Last, because options written in the output's name reach saveOptions only in the branches
  // above. Quality 0 means not given, since --quality starts at 1. For example, --quality 80 with
  // out.jpg[Q=40] is refused, and the message shows out.jpg[Q=40].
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
  // The stdio calls take the same lock again, which is allowed: it counts per thread. The relay of
  // the hosts' output writes under this lock too, so nothing of theirs lands between the prefix,
  // the message and the line end.
  fprintf(stderr, "%s: ", commandName.c_str());
  va_list list;
  va_start(list, format);
  vfprintf(stderr, format, list);
  va_end(list);
  fprintf(stderr, "\n");
  funlockfile(stderr);
}

// The record is reset to empty strings and zeros before reading, and the checks rely on this: zero
// or empty is how they tell that an option was not given.
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
  *line = CommandLine{};
  // Set before any option is read, so that the first error already carries it: "/usr/bin/charcoal"
  // gives "charcoal". A missing or empty argv[0] leaves the default.
  if (argc > 0 && argv[0][0] != '\0') {
    const char* slash = strrchr(argv[0], '/');
    commandName = slash != nullptr ? slash + 1 : argv[0];
  }
  std::vector<std::string> files;
  if (!ReadCommandLine(
          argc, argv, kShortOptions, FindOption, [](const std::string& word) { return word; }, 1,
          [line](const OptionSpec& entry, const OptionValues<char>& values) {
            // StoreOption has no way to fail, so the reader gets 1 for every option; combinations
            // that do not fit are left to CheckFiles.
            return StoreOption(line, entry, values), 1;
          },
          &files)) {
    return 0;
  }
  return CheckFiles(line, files);
}

void PrintOptionList(void) {
  // A named string and not a temporary, because the --format entry keeps only its c_str() pointer,
  // which has to stay valid until PrintOptionsHelp is done.
  const std::string formats = " (" + WritableFormatList() + ")";
  // The help goes by this list and not by the order of kOwnOptions, so a new option needs an entry
  // here as well as in the table.
  const std::vector<HelpEntry> entries = {
      {kHelpText, "Settings (defaults come from the effect):\n"},
      {kOptionBalance, nullptr, kOptionLevel},
      {kHelpText, "Output:\n"},
      {kOptionOutputFolder, nullptr},
      {kOptionRecursive, nullptr},
      {kOptionUpdate, nullptr},
      {kOptionDryRun, nullptr},
      {kOptionFormat, formats.c_str()},
      {kOptionQuality, nullptr},
      {kOptionSaveOptions, nullptr},
      {kOptionBackground, nullptr},
      {kOptionOverwrite, nullptr},
      {kOptionKeepTime, nullptr},
      {kHelpText, "Running:\n"},
      {kOptionJobs, nullptr},
      {kOptionWhole, nullptr},
      {kOptionBandRows, nullptr},
      {kOptionPlugin, nullptr},
      {kOptionQuiet, nullptr},
      {kOptionBar, "\n(a batch's shows the files done and the time left)"},
      {kOptionVerbose, nullptr},
      {kOptionTime,
       "\nand how long the whole job took (in a batch, with what\n"
       "was drawn)"},
      {kOptionCheck, nullptr, kOptionTrace},
      {kOptionHosts, nullptr},
      {kOptionEndHosts, nullptr},
      {kOptionHelp, nullptr},
      {kOptionVersion, nullptr},
      {kHelpText,
       "Options take their value as --name VALUE or --name=VALUE; -- ends the options.\n"
       "Ctrl+C cancels at any point: nothing is written, every host process ends, exit 3.\n"
       "\n"
       "The settings dialog, as in the editor (needs a display a person can see):\n"},
      {kOptionDialog, nullptr, kOptionNoHelp},
      {kHelpText, "\nFor experiments and scripts (handed to the host program):\n"},
      {kOptionQuery, nullptr, kOptionFrames},
  };
  // The lookup by id has to find host options as well as the command's own, since the list names
  // both.
  PrintOptionsHelp(
      entries, kShortOptions, [](int id) { return FindProgramOptionId(kOwnOptions, id); },
      [](const char* spelling) { return std::string(spelling); });
}
