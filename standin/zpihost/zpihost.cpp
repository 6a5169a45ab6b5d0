// zpihost: turns a picture into a charcoal drawing by loading the plug-in
// and driving it as the editor does, through the stand-in host libraries.
// Read the input, make the host buffers, query the item, run the action,
// read the results back, free everything, check the stand-in, then write.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../../engine/charcoal_settings.h"
#include "../../host/z32base.h"
#include "../standin_controls.h"
#include "host_callback.h"
#include "image_io.h"
#include "plugin_loader.h"

namespace {

// RunHost and WriteResults return these values and main passes them on as the process exit code.
// The kUsage text spells the numbers out by hand, so a change here needs the same change there.
enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,    // input, output, plug-in or stand-in check
  kExitUsage = 2,     // the command line itself
  kExitCancelled = kCancelledExitCode,  // Esc or Ctrl+C
};

// Ranges and defaults in this text are typed by hand, while ParseOptions checks against the
// SettingRange records and its own defaults. Keep the two in step when either changes.
const char kUsage[] =
    "Usage: zpihost [options] INPUT OUTPUT\n"
    "       zpihost --query [--plugin PATH]\n"
    "\n"
    "Turns the picture INPUT into a charcoal drawing in OUTPUT with the Charcoal\n"
    "plug-in, loaded and driven as the editor drives it.\n"
    "\n"
    "INPUT is a PNG, JPEG, BMP, TIFF or GIF file. The format of OUTPUT follows its\n"
    "extension: .png, .jpg/.jpeg, .bmp, .tif/.tiff or .gif. Every frame of a\n"
    "multi-frame GIF or TIFF goes through the plug-in as one run over a sequence of\n"
    "frames; a GIF or TIFF output then holds all result frames, and any other\n"
    "output gets one file per frame, named with -1, -2, ... before the extension\n"
    "(out.png becomes out-1.png, out-2.png, ...). Output appears only when the\n"
    "whole run succeeded: it is written to a temporary file beside it and renamed.\n"
    "\n"
    "Settings (defaults come from the plug-in):\n"
    "  --balance N         threshold of the stroke mask, 0..10\n"
    "  --stroke-length N   length of the diagonal strokes, 1..10\n"
    "  --level N           percentage of charcoal mixed into the picture, 0..100\n"
    "\n"
    "Running:\n"
    "  --plugin PATH       the plug-in file (default: charcoal.zpi beside zpihost.exe)\n"
    "  --quiet             no progress bar (there is none when stderr is not a console)\n"
    "  --time              print how long z32zPiAction took (reading and writing excluded)\n"
    "  --check             the stand-in checks every pixel access (slower; default: lean)\n"
    "  --trace             print every notice, query and error report the plug-in sends,\n"
    "                      one line each on stdout (instead of the progress bar), and the\n"
    "                      stand-in's contract violations at the end\n"
    "  --help              this text\n"
    "Esc or Ctrl+C in the console cancels a run: nothing is written, exit code 3.\n"
    "\n"
    "For experiments and scripts:\n"
    "  --query             print the item record and the defaults, run nothing\n"
    "  --flags N           action flags of z32zPiAction (default 2, run directly;\n"
    "                      1 or 4 open the settings dialog)\n"
    "  --progress S E      progress range of the callback record (default 0 100)\n"
    "  --poll-esc N        pollEscape of the callback record (default 1; with 0 the\n"
    "                      plug-in does not poll: --esc-at does nothing, and Esc or\n"
    "                      Ctrl+C cancel only once the run is over, before writing)\n"
    "  --esc-at K          the stand-in's Esc test answers pressed from its Kth poll on\n"
    "  --frames N          run the input's frames N times over as one frame sequence\n"
    "\n"
    "Exit codes: 0 done, 1 failed (input, output, plug-in, or the stand-in found\n"
    "leaked buffers or contract violations), 2 bad command line, 3 cancelled.\n";

// The three path pointers point into argv rather than to copies, so they stay good as long as main
// runs. A zero here often means "not given": a null pluginPath selects DefaultPluginPath, and
// escAt 0 leaves the simulated Esc off.
struct HostOptions {
  const char* pluginPath;
  const char* input;
  const char* output;
  int32_t settings[3];  // balance, strokeLength, level; used when given
  int settingGiven[3];
  uint32_t flags;
  int32_t progressStart;
  int32_t progressEnd;
  int32_t pollEscape;
  int32_t escAt;
  int32_t frameRepeats;
  int query;
  int quiet;
  int time;
  int check;
  int trace;
  int help;
};

// Ties an option name to its permitted range. The row number in kSettingOptions is also the index
// into settings and settingGiven and into the fields array in RunHost, so all of them must list
// the settings in the same order.
struct SettingOption {
  const char* name;
  const SettingRange* range;
};

// In CharcoalParams order.
const SettingOption kSettingOptions[3] = {
    {"--balance", &kBalanceRange},
    {"--stroke-length", &kStrokeLengthRange},
    {"--level", &kLevelRange},
};

// Everything the host owns during a run, so that one routine frees it all.
struct HostBuffers {
  // These handles are the ones FreeHostBuffers releases. An entry may be 0 when MakeSourceBuffer
  // failed; RunHost then skips the action.
  std::vector<BufferHandle> sources;       // one per picture read
  // Copies of the handles in sources, not owned here and so not freed through this list. Two
  // pictures A and B with --frames 3 give A B A B A B.
  std::vector<BufferHandle> frameSources;  // one per frame; repeats share a source
  // As long as frameSources and filled with 0 before the action, so a frame that received no
  // result can be told from one that did.
  std::vector<BufferHandle> destinations;  // the frames' variables
  // With a single frame the result is read from here instead of from destinations.
  BufferHandle destination;                // the action's own variable
};

// The format must contain exactly one %s. Fixed messages are passed as the text with "%s" as
// format, and variable text such as a path never becomes the format, so a percent sign in it
// prints as it is.
void PrintError(const char* format, const char* text) {
  fprintf(stderr, "zpihost: ");
  fprintf(stderr, format, text);
  fprintf(stderr, "\n");
}

// Accepts a null text, so callers can hand over a missing argument without testing it first. On
// failure it returns 0 and leaves *value as it was.
int ParseNumber(const char* text, int32_t* value) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the number system: 0x10 is 16, 010 is 8 and 10 is ten.
  long number = strtol(text, &end, 0);
  // A leftover character means that the text was not purely a number: 12x stops at the x, and abc
  // stops at its first letter.
  if (*end != '\0' || number < INT32_MIN || number > INT32_MAX) return 0;
  *value = static_cast<int32_t>(number);
  return 1;
}

// 1 when the command line makes sense; else 0 with a message printed.
int ParseOptions(int argc, char** argv, HostOptions* options) {
  *options = HostOptions{};
  // Only the defaults that differ from zero are set here; the assignment above has cleared the
  // rest.
  options->flags = kActionRun;
  options->progressEnd = 100;
  options->pollEscape = 1;
  options->frameRepeats = 1;
  std::vector<const char*> files;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    int32_t number = 0;
    int setting = -1;
    // Finds the row of the settings table that matches; setting stays -1 when the argument is no
    // setting, and the chain below goes on to the other options.
    for (int s = 0; s < 3; s++) {
      if (strcmp(arg, kSettingOptions[s].name) == 0) setting = s;
    }
    if (setting >= 0) {
      const SettingRange* range = kSettingOptions[setting].range;
      // ParseNumber refuses a null next, so an option at the end of the line without its value
      // gets the same message as a value out of range.
      if (!ParseNumber(next, &number) || number < range->minimum || number > range->maximum) {
        fprintf(stderr, "zpihost: %s must be between %d and %d\n", arg, range->minimum,
                range->maximum);
        return 0;
      }
      options->settings[setting] = number;
      options->settingGiven[setting] = 1;
      // Steps over the value just used, so that the loop does not take it for a file name. The
      // other options with values do the same.
      i++;
    } else if (strcmp(arg, "--plugin") == 0) {
      // The comma operator prints the message first and then yields 0 as the return value.
      if (next == nullptr) return PrintError("%s needs a file name", arg), 0;
      options->pluginPath = next;
      i++;
    } else if (strcmp(arg, "--flags") == 0 || strcmp(arg, "--poll-esc") == 0 ||
               strcmp(arg, "--esc-at") == 0 || strcmp(arg, "--frames") == 0) {
      // These four options share the parsing of one whole number; the tests below store it in the
      // right field and apply the limits that belong to that option alone.
      if (!ParseNumber(next, &number)) return PrintError("%s needs a whole number", arg), 0;
      if (strcmp(arg, "--flags") == 0) options->flags = static_cast<uint32_t>(number);
      if (strcmp(arg, "--poll-esc") == 0) options->pollEscape = number;
      if (strcmp(arg, "--esc-at") == 0) {
        if (number < 1) return PrintError("%s must be 1 or more", arg), 0;
        options->escAt = number;
      }
      if (strcmp(arg, "--frames") == 0) {
        if (number < 1 || number > 1000) {
          return PrintError("%s must be between 1 and 1000", arg), 0;
        }
        options->frameRepeats = number;
      }
      i++;
    } else if (strcmp(arg, "--progress") == 0) {
      // This option takes two values, so the second is looked up with its own bounds test. If
      // either is missing or malformed, one message covers both.
      const char* end = i + 2 < argc ? argv[i + 2] : nullptr;
      if (!ParseNumber(next, &options->progressStart) ||
          !ParseNumber(end, &options->progressEnd)) {
        return PrintError("%s needs two whole numbers, start and end", arg), 0;
      }
      i += 2;
    } else if (strcmp(arg, "--query") == 0) {
      options->query = 1;
    } else if (strcmp(arg, "--quiet") == 0) {
      options->quiet = 1;
    } else if (strcmp(arg, "--time") == 0) {
      options->time = 1;
    } else if (strcmp(arg, "--check") == 0) {
      options->check = 1;
    } else if (strcmp(arg, "--trace") == 0) {
      options->trace = 1;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0 || strcmp(arg, "/?") == 0) {
      options->help = 1;
    } else if (arg[0] == '-' && arg[1] == '-') {
      // Only arguments starting with two dashes are refused as unknown. One with a single dash,
      // other than -h, is taken as a file name.
      return PrintError("unknown option %s (see --help)", arg), 0;
    } else {
      files.push_back(arg);
    }
  }
  // Help is tested before the file count, so --help works without INPUT and OUTPUT. A bad option
  // anywhere on the line still fails first, because the loop has already run to its end.
  if (options->help) return 1;
  if (options->query) {
    if (!files.empty()) return PrintError("%s", "--query takes no files"), 0;
    return 1;
  }
  if (files.size() != 2) {
    return PrintError("%s", "give an INPUT and an OUTPUT file (see --help)"), 0;
  }
  options->input = files[0];
  options->output = files[1];
  return 1;
}

std::string DefaultPluginPath(void) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  size_t slash = folder.find_last_of("\\/");
  // The slash stays with the folder so that the file name can simply be appended. Without a slash
  // the folder is empty and the bare file name remains.
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  return folder + "charcoal.zpi";
}

// OUTPUT with -N before its extension (out.png, 2 -> out-2.png).
std::string NumberedPath(const char* path, int number) {
  std::string name(path);
  size_t dot = name.find_last_of('.');
  size_t slash = name.find_last_of("\\/");
  // A dot in front of the last slash belongs to a folder name, not to an extension. For my.dir\out
  // with number 2 the suffix therefore goes at the end, giving my.dir\out-2.
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

// The precisions in the formats limit how many characters are read, so a text that fills its field
// without a closing zero is not read beyond that count.
void PrintItem(const PluginItemInfo* item, const CharcoalParams* defaults) {
  printf("item name:  %.16s\n", item->itemName);
  printf("menu text:  %.64s\n", item->menuText);
  printf("category:   %.64s\n", item->category);
  printf("attributes:");
  for (int32_t word : item->itemAttributes) printf(" %d", word);
  printf("\ndefaults:   balance %d, stroke length %d, level %d\n", defaults->balance,
         defaults->strokeLength, defaults->level);
}

// Returns a buffer that the caller owns, or 0. The loop condition tests the handle, so a failed
// allocation skips the copying, and a failed row frees the half-filled buffer and ends the loop.
BufferHandle MakeSourceBuffer(const Picture* picture) {
  BufferHandle handle = z32tNewImage(picture->width, picture->height);
  for (int32_t y = 0; handle != 0 && y < picture->height; y++) {
    // The cast makes the whole product size_t arithmetic instead of 32-bit signed. In a picture 4
    // pixels wide, row 2 starts at byte 2 x 4 x 3 = 24.
    if (!z32tWriteRow(handle, y, &picture->pixels[static_cast<size_t>(y) * picture->width * 3])) {
      buf32Free(handle);
      handle = 0;
    }
  }
  return handle;
}

// Copies a plug-in result into memory of the program's own and leaves the buffer allocated;
// RunHost frees it later through FreeHostBuffers. Returns 0 when there is no usable result.
int ReadResultBuffer(BufferHandle handle, Picture* picture) {
  BufferInfo info = {};
  // The call with a null info only asks whether the handle is valid; the second one fetches the
  // dimensions.
  if (handle == 0 || !buf32GetInfo(handle, nullptr) || !buf32GetInfo(handle, &info)) return 0;
  // Picture holds three bytes a pixel, so a buffer of another pixel size is refused rather than
  // converted.
  if (info.width <= 0 || info.height <= 0 || info.bytesPerPixel != 3) return 0;
  // The size comes from the result buffer, not from the source picture, so the two need not agree.
  picture->width = info.width;
  picture->height = info.height;
  picture->pixels.assign(static_cast<size_t>(info.width) * info.height * 3, 0);
  for (int32_t y = 0; y < info.height; y++) {
    if (!z32tReadRow(handle, y, &picture->pixels[static_cast<size_t>(y) * info.width * 3])) {
      return 0;
    }
  }
  return 1;
}

// Sets the variable to 0 afterwards, so calling it again on the same variable does nothing.
void FreeHostBuffer(BufferHandle* handle) {
  if (*handle != 0 && buf32GetInfo(*handle, nullptr)) buf32Free(*handle);
  *handle = 0;
}

// frameSources is left out on purpose: its entries repeat the handles in sources, which are freed
// here once each.
void FreeHostBuffers(HostBuffers* buffers) {
  // Two frames' variables hold one buffer only if the plug-in broke the
  // protocol; the validity test keeps the second free from happening.
  for (BufferHandle& handle : buffers->sources) FreeHostBuffer(&handle);
  for (BufferHandle& handle : buffers->destinations) FreeHostBuffer(&handle);
  FreeHostBuffer(&buffers->destination);
}

// What the plug-in reported during its action: "cancelled" when any report
// says so, else the last report's code.
void DescribeFailure(int32_t firstReport, char* text, int size) {
  // Starting at firstReport leaves out reports made before the action. A cancellation ends the
  // search at once, wherever it stands among the reports; otherwise each report overwrites the
  // code and the last one remains.
  int32_t count = c32tErrorCount();
  int32_t code = 0;
  for (int32_t i = firstReport; i < count; i++) {
    int32_t words[6] = {};
    if (!c32tError(i, words)) continue;
    if (words[1] == kErrCancelled) {
      // RunHost compares this exact text to choose between the cancelled and the failed exit code,
      // so changing it here means changing it there.
      snprintf(text, size, "cancelled");
      return;
    }
    code = words[1];
  }
  const char* meaning = code == kErrOutOfMemory ? " (out of memory)"
                        : code == kErrBadCall   ? " (bad call)"
                                                : "";
  if (code == 0) {
    snprintf(text, size, "the plug-in failed without an error report");
  } else {
    snprintf(text, size, "the plug-in failed: error %d%s", code, meaning);
  }
}

// 1 when the stand-in holds no buffer and saw no broken rule. The stand-in
// prints each violation as it happens; the trace lists them again at its end.
int CheckStandin(int trace) {
  // The count is meaningful only after FreeHostBuffers has run; before that, the host's own
  // sources would be counted as leaks.
  int32_t live = z32tLiveBuffers();
  int32_t violations = z32tViolations();
  if (trace) {
    for (int32_t i = 0; i < violations; i++) {
      char text[512];
      if (z32tViolationText(i, text, sizeof text)) printf("violation %s\n", text);
    }
    printf("violations %d\n", violations);
    // Standard output may be buffered when redirected, so flushing here brings the trace out
    // before the messages on stderr below.
    fflush(stdout);
  }
  if (live != 0) {
    fprintf(stderr, "zpihost: %d image buffer%s left allocated after the run\n", live,
            live == 1 ? "" : "s");
  }
  if (violations != 0) {
    fprintf(stderr, "zpihost: the stand-in saw %d contract violation%s\n", violations,
            violations == 1 ? "" : "s");
  }
  return live == 0 && violations == 0;
}

// Writes the results: one file, or one per frame when the format holds only
// one; temporary files first, renamed only when all are written and no Esc
// or Ctrl+C came (after the plug-in's last poll, with polling off, or while
// writing). Returns the exit code.
int WriteResults(const char* output, const std::vector<Picture>& results) {
  ImageFormat format = ImageFormatOfPath(output);
  std::vector<std::string> finals, temps;
  // Three results for out.gif make one name that holds three frames; three results for out.png
  // make out-1.png, out-2.png and out-3.png.
  if (results.size() == 1 || ImageFormatHoldsFrames(format)) {
    finals.push_back(output);
  } else {
    for (size_t i = 0; i < results.size(); i++) {
      finals.push_back(NumberedPath(output, static_cast<int>(i) + 1));
    }
  }
  char error[600];
  int written = 1;
  for (size_t i = 0; written && i < finals.size(); i++) {
    std::string temp;
    // With one name, the whole results array goes into it starting at element 0. With several
    // names, name i gets just result i.
    int count = finals.size() == 1 ? static_cast<int>(results.size()) : 1;
    written = WritePicturesToTemp(finals[i].c_str(), format, &results[finals.size() == 1 ? 0 : i],
                                  count, &temp, error, sizeof error);
    // Only files that were really written are listed. When the loop ends without failure, temps[i]
    // belongs to finals[i], which the renaming loop depends on.
    if (written) temps.push_back(temp);
  }
  // This is the last look at Esc. Once renaming has begun, it is no longer interrupted.
  int cancelled = written && EscapeSeen();
  for (size_t i = 0; written && !cancelled && i < finals.size(); i++) {
    written = CommitPicture(temps[i], finals[i].c_str(), error, sizeof error);
    // Emptying the name means that the discarding loop below gets real names only for files this
    // loop did not reach: all of them after a cancel or a failed write, the later ones after a
    // failed rename.
    temps[i].clear();
  }
  for (const std::string& temp : temps) DiscardPicture(temp);
  if (!written) PrintError("%s", error);
  if (cancelled) PrintError("%s", "cancelled");
  return !written ? kExitFailed : cancelled ? kExitCancelled : kExitOk;
}

// Filled by RunAction and read by RunHost; a result of 0 means that the action failed or was
// cancelled, and firstReport then tells DescribeFailure where to start.
struct ActionOutcome {
  int32_t result;
  double milliseconds;
  int32_t firstReport;  // index of the first error report made during it
};

// Describes the frames in a HostRun, the call in a HostCallbackRecord, and brackets the action
// with the Esc watch and BeginHostRun/EndHostRun. Both records live on this stack frame, so they
// are valid only until it returns. At least one frame source is needed, since the first is passed
// to the action.
void RunAction(const PluginModule* plugin, const PluginItemInfo* item, const HostOptions* options,
               CharcoalParams* params, HostBuffers* buffers, ActionOutcome* outcome) {
  int32_t frameCount = static_cast<int32_t>(buffers->frameSources.size());
  HostRun run = {};
  run.frameCount = frameCount;
  run.frameSources = buffers->frameSources.data();
  run.frameDestinations = buffers->destinations.data();
  // The run's own address serves as the user data. The callback record below gets the same value,
  // of which the cast keeps the low 32 bits.
  run.userData = reinterpret_cast<uintptr_t>(&run);
  run.trace = options->trace;
  // A bar redrawn with carriage returns only makes sense on a console.
  run.showProgress = !options->quiet && !options->trace &&
                     GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
  run.progressStart = options->progressStart;
  run.progressEnd = options->progressEnd;
  run.errorsTraced = 0;

  HostCallbackRecord record = {};
  record.pollEscape = options->pollEscape;
  record.callback = AnswerHostCallback;
  record.userData = static_cast<uint32_t>(run.userData);
  record.progressStart = options->progressStart;
  record.progressEnd = options->progressEnd;

  if (options->escAt > 0) c32tPressEscAtPoll(options->escAt);
  // The probe and the watch are in place before the action starts and are taken down after it, so
  // they cover just this one call.
  c32tSetEscProbe(ProbeEscape);
  StartEscapeWatch();

  // Taken right before the action, so that reports from the earlier item queries are not blamed on
  // it. With two reports already made, the first one of the action has index 2.
  outcome->firstReport = c32tErrorCount();
  BeginHostRun(&run);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  outcome->result = plugin->action(item->itemName, nullptr, options->flags, 0, params,
                                   kPixelFormatRgb24, buffers->frameSources[0], 0,
                                   &buffers->destination, &record);
  // The clock is read before any teardown, so --time measures the action alone.
  QueryPerformanceCounter(&end);
  EndHostRun(&run);
  c32tSetEscProbe(nullptr);
  StopEscapeWatch();
  // Ticks divided by ticks per second give seconds, and the factor 1000 makes them milliseconds:
  // 50,000 ticks at 10,000,000 a second are 5 ms.
  outcome->milliseconds =
      static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
}

// The output name, the output folder and the input are dealt with before the plug-in is loaded, so
// a mistake in them ends the run early with nothing to undo. With --query these steps are skipped,
// because there are no files.
int RunHost(const HostOptions* options) {
  char error[600];
  if (!options->query && ImageFormatOfPath(options->output) == kFormatNone) {
    fprintf(stderr, "zpihost: cannot write %s: unsupported output format (use %s)\n",
            options->output, kOutputExtensions);
    return kExitFailed;
  }
  if (!options->query && !CheckOutputFolder(options->output, error, sizeof error)) {
    PrintError("%s", error);
    return kExitFailed;
  }
  std::vector<Picture> pictures;
  if (!options->query && !ReadPictures(options->input, &pictures, error, sizeof error)) {
    PrintError("%s", error);
    return kExitFailed;
  }

  std::string pluginPath = options->pluginPath ? options->pluginPath : DefaultPluginPath();
  PluginModule plugin = {};
  if (!LoadPlugin(pluginPath.c_str(), &plugin, error, sizeof error)) {
    PrintError("%s", error);
    return kExitFailed;
  }
  c32tReset();
  z32tSetLean(!options->check);
  PluginItemInfo* item = nullptr;
  // Starts from the built-in defaults and is then handed to getInfo, so that the plug-in can
  // supply its own. Command line settings are laid over it later.
  CharcoalParams params = kDefaultParams;
  int status = kExitOk;
  if (!plugin.queryItems(&item) || item == nullptr) {
    PrintError("%s: z32zPiQueryItems gave no item", pluginPath.c_str());
    status = kExitFailed;
  } else if (!plugin.getInfo(item->itemName, 0, 1, &params)) {
    PrintError("%s: z32zPiGetInfo refused the plug-in's own item name", pluginPath.c_str());
    status = kExitFailed;
  } else if (options->query) {
    PrintItem(item, &params);
  }
  // The failed queries and --query share this exit. The item can still be null here if queryItems
  // gave none, hence the test before freeing.
  if (status != kExitOk || options->query) {
    if (item != nullptr) GlobalFree(item);
    UnloadPlugin(&plugin);
    return status;
  }
  // Same order as kSettingOptions. Only settings given on the command line are overwritten: with
  // --level 40 alone, balance and stroke length keep the plug-in's defaults.
  int32_t* fields[3] = {&params.balance, &params.strokeLength, &params.level};
  for (int s = 0; s < 3; s++) {
    if (options->settingGiven[s]) *fields[s] = options->settings[s];
  }

  HostBuffers buffers = {};
  for (const Picture& picture : pictures) buffers.sources.push_back(MakeSourceBuffer(&picture));
  // Appends the handles again for each repeat instead of copying pixels, so --frames 100 needs no
  // more source memory than one pass.
  for (int32_t r = 0; r < options->frameRepeats; r++) {
    buffers.frameSources.insert(buffers.frameSources.end(), buffers.sources.begin(),
                                buffers.sources.end());
  }
  buffers.destinations.assign(buffers.frameSources.size(), 0);
  // A failure is noted here without returning, so that the buffers which were made still reach the
  // cleanup below.
  for (BufferHandle handle : buffers.sources) {
    if (handle == 0) status = kExitFailed;
  }
  if (status != kExitOk) PrintError("%s", "the host could not make the source image buffers");

  ActionOutcome outcome = {};
  std::vector<Picture> results;
  if (status == kExitOk) {
    RunAction(&plugin, item, options, &params, &buffers, &outcome);
    if (options->time) printf("z32zPiAction took %.1f ms\n", outcome.milliseconds);
    if (outcome.result == 0) {
      DescribeFailure(outcome.firstReport, error, sizeof error);
      PrintError("%s", error);
      // The text written by DescribeFailure decides the exit code, so the comparison must match it
      // letter for letter.
      status = strcmp(error, "cancelled") == 0 ? kExitCancelled : kExitFailed;
    } else {
      // A dialog action that ended with OK, or a direct run: the results
      // are in the frames' variables, or in the action's own for one frame.
      results.resize(buffers.frameSources.size());
      // Stops at the first frame without a result, so at most one such message is printed.
      for (size_t i = 0; status == kExitOk && i < results.size(); i++) {
        BufferHandle handle = results.size() == 1 ? buffers.destination : buffers.destinations[i];
        if (!ReadResultBuffer(handle, &results[i])) {
          fprintf(stderr, "zpihost: the plug-in left no result for frame %d\n",
                  static_cast<int>(i) + 1);
          status = kExitFailed;
        }
      }
    }
  }
  // The results are now copies in Picture records, so the buffers can go before anything is
  // written.
  FreeHostBuffers(&buffers);
  // Freed only now because RunAction passes the item's name to the plug-in.
  GlobalFree(item);
  // Runs after a failed or cancelled action as well, so leaks are still reported, but it turns
  // only a successful status into a failure and keeps an earlier exit code.
  if (!CheckStandin(options->trace) && status == kExitOk) status = kExitFailed;
  UnloadPlugin(&plugin);
  if (status == kExitOk) status = WriteResults(options->output, results);
  return status;
}

}  // namespace

// The command line is settled before the imaging setup, so --help and usage errors work without
// it. StopImageIo comes after RunHost has returned, whatever its status, because reading and
// writing pictures both happen inside it.
int main(int argc, char** argv) {
  HostOptions options;
  if (!ParseOptions(argc, argv, &options)) return kExitUsage;
  if (options.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  char error[300];
  if (!StartImageIo(error, sizeof error)) {
    PrintError("%s", error);
    return kExitFailed;
  }
  int status = RunHost(&options);
  StopImageIo();
  return status;
}
