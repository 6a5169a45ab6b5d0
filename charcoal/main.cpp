// charcoal: turns pictures into charcoal drawings. libvips reads and writes
// the pictures here; the Charcoal plug-in runs in its host program under
// Wine, which takes raw frames and gives them back (host_process.cpp).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <vips/vips.h>

#include <set>
#include <string>

#include "batch.h"
#include "charcoal_version.h"
#include "command_line.h"
#include "host_option_table.h"
#include "host_process.h"
#include "picture_formats.h"
#include "picture_read.h"
#include "stop_sweep.h"

namespace {

void* AddLoaderName(GType type, void* a) {
  VipsObjectClass* objectClass = VIPS_OBJECT_CLASS(g_type_class_ref(type));
  VipsOperationClass* operationClass = VIPS_OPERATION_CLASS(objectClass);
  std::string name = objectClass->nickname;
  const size_t at = name.find("load");
  if (!G_TYPE_IS_ABSTRACT(type) && !(operationClass->flags & VIPS_OPERATION_BLOCKED) &&
      at != std::string::npos) {
    static_cast<std::set<std::string>*>(a)->insert(name.substr(0, at));
  }
  return nullptr;
}

// The formats this libvips reads with its loaders for untrusted files.
std::string ReadableFormatList(void) {
  LoadFormatModules();
  std::set<std::string> names;
  vips_type_map_all(g_type_from_name("VipsForeignLoad"), AddLoaderName, &names);
  names.erase("matrix");  // a text matrix, no picture
  names.erase("magick");
  names.insert("bmp (through ImageMagick)");
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::string WrappedList(std::string text, size_t indent) {
  std::string wrapped, line(indent, ' ');
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    if (line.size() + word.size() + 1 > 86 && line.size() > indent) {
      wrapped += line + "\n";
      line = std::string(indent, ' ');
    }
    line += (line.size() > indent ? " " : "") + word;
    start = end + 1;
  }
  return wrapped + line + "\n";
}

void PrintUsage(void) {
  const char* name = commandName.c_str();
  std::string writes;
  for (const OutputFormat* format : WritableFormats()) {
    writes += std::string(writes.empty() ? "" : ", ") + ExtensionOf(format) +
              (format->holdsFrames ? " (all frames)" : "") +
              (format->holdsAlpha ? "" : " (no alpha)");
  }
  printf(
      "Usage: %s [options] INPUT OUTPUT\n"
      "       %s [options] INPUT... -o OUTDIR\n"
      "       %s [options] INPUT... -o PATTERN\n"
      "       %s --query [--plugin PATH]\n"
      "\n"
      "Turns pictures into charcoal drawings with the Charcoal effect, run in its host\n"
      "program (zpihost.exe, under Wine) as the editor runs it. libvips reads and writes\n"
      "the pictures.\n"
      "\n"
      "INPUT is any picture libvips reads here, known by its content:\n%s"
      "The format of OUTPUT follows its extension:\n%s"
      "INPUT - is standard input; OUTPUT - is standard output (give --format). With\n"
      "-o OUTDIR (made if missing) every INPUT (a folder stands for the pictures in it;\n"
      "with -r for those in its sub-folders too, mirrored under OUTDIR) goes to OUTDIR\n"
      "under its own name. A PATTERN holds %%s, the input's name without extension, and\n"
      "may hold %%d, the input's folder (-o '%%d/%%s-charcoal.jpg'); its extension\n"
      "chooses the format. Two inputs that would write one file are refused before\n"
      "anything is written. Every frame or page goes through the effect as one run\n"
      "over a sequence of frames (see Limits below); pages that differ in size are\n"
      "drawn each at its own size, as pages of a TIFF output, else one file a page.\n"
      "An output that holds one picture gets one file a frame, named with -1, -2, ...\n"
      "before the extension. A file libvips would read only in part is refused.\n"
      "Output appears only when its picture succeeded: it is written to a temporary\n"
      "file in a private folder beside it (.charcoal-PID-XXXXXX, removed however the\n"
      "program stops, or by the next run) and renamed. A replaced file keeps its mode\n"
      "and owner. An output that is one of the inputs (however named) is refused\n"
      "unless --overwrite.\n"
      "\n"
      "Reading applies the EXIF orientation and converts to 8-bit sRGB through the\n"
      "embedded colour profile (an 8-bit RGB picture with an RGB profile keeps its\n"
      "pixels and profile); alpha goes around the effect, unchanged. A GIF's frames\n"
      "are composed as web browsers show them.\n"
      "What the output keeps, where its format holds it: alpha, the colour profile,\n"
      "EXIF (orientation reset to 1), XMP, IPTC, the resolution, each frame's delay\n"
      "and the loop count. What is lost: bit depth above 8, alpha in JPEG, other\n"
      "metadata (text chunks, comments), and what a format cannot hold: IPTC outside\n"
      "JPEG; EXIF in TIFF; GIF: 256 colours a frame, 1-bit alpha, no metadata; BMP:\n"
      "no metadata; JPEG XL: no EXIF, XMP or IPTC; PNM: no alpha, no metadata (.pgm:\n"
      "grey).\n"
      "\n"
      "Settings (defaults come from the effect):\n",
      name, name, name, name, WrappedList(ReadableFormatList(), 2).c_str(),
      WrappedList(writes, 2).c_str());
  PrintHostOptionHelp(kOptionBalance, kOptionLevel);
  printf(
      "Output:\n"
      "  -o, --output-dir D  write each INPUT into folder D under its own name, or by\n"
      "                      the pattern D (%%s: the name, %%d: the folder)\n"
      "  -r, --recursive     folders given as INPUT are walked into their sub-folders\n"
      "  --format EXT        with -o or OUTPUT -: write this format (%s)\n"
      "  --quality N         quality of lossy formats, 1..100 (JPEG: default 90, chroma\n"
      "                      kept whole; others: libvips' default)\n"
      "  --save-options S    options for libvips' saver, as in \"Q=80,strip\" (these\n"
      "                      win over the defaults; Q= and --quality: give one)\n"
      "  --background COLOUR what a picture with alpha is drawn on when its output holds\n"
      "                      no alpha (white; a name, #RRGGBB or R,G,B)\n"
      "  --overwrite         let an output replace one of the inputs\n"
      "  --keep-time         give each output its input's modification time\n"
      "Running:\n"
      "  --jobs N            host processes side by side for a batch (default: the\n"
      "                      processor count, never more than the pictures nor than\n"
      "                      the available memory holds for the largest of them)\n",
      WritableFormatList().c_str());
  PrintOptionHelp(HostOption(kOptionPlugin));
  printf(
      "  --quiet             no progress bar (there is none when stderr is not a console)\n"
      "  --bar               the progress bar even when stderr is not a console\n");
  PrintOptionHelp(HostOption(kOptionTime));
  printf("                      and how long the whole job took\n");
  PrintHostOptionHelp(kOptionCheck, kOptionTrace);
  printf(
      "  --help, --version   this text; the program's version\n"
      "Options take their value as --name VALUE or --name=VALUE; -- ends the options.\n"
      "Ctrl+C cancels at any point: nothing is written, every host process ends, exit 3.\n"
      "\n"
      "The settings dialog, as in the editor (needs a display a person can see):\n");
  PrintHostOptionHelp(kOptionDialog, kOptionNoHelp);
  printf("\nFor experiments and scripts (handed to the host program):\n");
  PrintHostOptionHelp(kOptionQuery, kOptionFrames);
  printf(
      "\n"
      "%s"
      "\n"
      "The host program is found in %s\n($CHARCOAL_HOST_DIR overrides).\n"
      "Exit codes: 0 done, 1 failed (with several inputs, any of them), 2 bad command\n"
      "line, 3 cancelled.\n",
      kHostLimitsHelp, HostFolderBesideProgram().c_str());
}

double Seconds(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const double start = Seconds();
  StartSignalWatch(ClearBatchProgress);
  std::string reason;
  if (!StartPictureLibrary(argv[0], &reason)) {
    PrintError("%s", reason.c_str());
    return kExitFailed;
  }
  CommandLine line;
  if (!ParseCommandLine(argc, argv, &line)) return kExitUsage;
  if (line.help) {
    PrintUsage();
    return kExitOk;
  }
  if (line.version) {
    printf("%s %s (libvips %s)\n", commandName.c_str(), CHARCOAL_VERSION, vips_version_string());
    return kExitOk;
  }
  if (line.dialog && (getenv("DISPLAY") == nullptr || getenv("DISPLAY")[0] == '\0')) {
    PrintError(
        "--dialog needs a display a person can see (there is no DISPLAY; see the "
        "README for driving it headless)");
    return kExitFailed;
  }
  std::string hostFolder;
  if (!FindHost(&hostFolder, &reason)) {
    PrintError("%s", reason.c_str());
    return kExitFailed;
  }
  // The dialog's Help opens the help file beside the plug-in; with none,
  // the dialog comes without its Help button, as the host offers it.
  if (line.dialog) {
    std::string plugin = hostFolder + "/bin/charcoal.zpi";
    for (size_t i = 0; i + 1 < line.hostOptions.size(); i++) {
      if (line.hostOptions[i] == "--plugin") plugin = line.hostOptions[i + 1];
    }
    const size_t slash = plugin.find_last_of('/');
    const std::string help =
        (slash == std::string::npos ? "" : plugin.substr(0, slash + 1)) + "zpi.hlp";
    if (!line.dialogNoHelp && access(help.c_str(), F_OK) != 0) {
      line.hostOptions.push_back("--no-help");
      line.dialogNoHelp = 1;
    }
  }
  if (line.query) {
    if (!PrepareHosts(hostFolder)) return kExitFailed;
    return RunHostDirectly(hostFolder, line.hostOptions);
  }
  int status = RunBatch(line, hostFolder);
  if (line.time) printf("the whole job took %.2f s\n", Seconds() - start);
  vips_shutdown();
  return status;
}
