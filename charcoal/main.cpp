// charcoal: turns pictures into charcoal drawings. libvips reads and writes
// the pictures here; the Charcoal plug-in runs in its host program under
// Wine, which takes raw frames and gives them back (host_process.cpp).
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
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
#include "job_starter.h"
#include "picture_formats.h"
#include "picture_limits.h"
#include "picture_read.h"
#include "progress_bar.h"
#include "run_context.h"
#include "stop_sweep.h"
#include "warm_hosts.h"

namespace {

// Callback of vips_type_map_all, which visits a type and its descendants for as long as it gets
// nullptr back. Here a is the std::set that collects the names, so ReadableFormatList must pass
// exactly that type.
void* AddLoaderName(GType type, void* a) {
  VipsObjectClass* objectClass = VIPS_OBJECT_CLASS(g_type_class_ref(type));
  VipsOperationClass* operationClass = VIPS_OPERATION_CLASS(objectClass);
  std::string name = objectClass->nickname;
  const size_t at = name.find("load");
  // Abstract classes are only bases that cannot be run, and an operation with the blocked flag
  // would be refused when called, so neither counts as a readable format.
  if (!G_TYPE_IS_ABSTRACT(type) && !(operationClass->flags & VIPS_OPERATION_BLOCKED) &&
      at != std::string::npos) {
    // The name is cut before "load", and the set merges the variants: jpegload and jpegload_buffer
    // both become "jpeg", listed once.
    static_cast<std::set<std::string>*>(a)->insert(name.substr(0, at));
  }
  return nullptr;
}

// The formats this libvips reads with its loaders for untrusted files.
std::string ReadableFormatList(void) {
  // Loaders that come in modules are registered types only once the modules are loaded, so this
  // has to come before the walk or their formats would be absent from the list.
  LoadFormatModules();
  std::set<std::string> names;
  vips_type_map_all(g_type_from_name("VipsForeignLoad"), AddLoaderName, &names);
  names.erase("matrix");  // a text matrix, no picture
  // The general ImageMagick loader's name tells a reader nothing about formats, so the list shows
  // a BMP entry in its stead. Since names is a sorted set, the new entry still lands in
  // alphabetical order.
  names.erase("magick");
  names.insert("bmp (through ImageMagick)");
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// Breaks text at its spaces into lines that start with indent blanks, putting as many words on a
// line as fit. The result always ends in a newline, which PrintUsage relies on: its format text
// continues straight after the %s. An entry of several words, such as "bmp (through ImageMagick)",
// may be split between two lines.
std::string WrappedList(std::string text, size_t indent) {
  std::string wrapped, line(indent, ' ');
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    // The 1 is the space before the word. With 80 characters on the line, a word of 5 gives 86 and
    // stays, while one of 6 gives 87 and starts a new line. The second test keeps a word too long
    // for any line from first pushing out a line of blanks only.
    if (line.size() + word.size() + 1 > 86 && line.size() > indent) {
      wrapped += line + "\n";
      line = std::string(indent, ' ');
    }
    line += (line.size() > indent ? " " : "") + word;
    start = end + 1;
  }
  // The loop writes out a line only when the next word does not fit, so the last one is still
  // pending here.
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
      "       %s [options] INPUT -o FILE\n"
      "       %s --query [--plugin PATH]\n"
      "\n"
      "Turns pictures into charcoal drawings with the Charcoal effect, run in its host\n"
      "program (zpihost.exe, under Wine) as the editor runs it. libvips reads and writes\n"
      "the pictures.\n"
      "\n"
      "INPUT is any picture libvips reads here, known by its content (a file is read\n"
      "as named, whatever the name holds):\n%s"
      "The format of OUTPUT follows its extension:\n%s"
      "INPUT - is standard input; OUTPUT - is standard output, in the input's format\n"
      "(by its extension) unless --format says another. With -o OUTDIR (made if\n"
      "missing) every INPUT (a folder stands for the pictures in it; with -r for those\n"
      "in its sub-folders too, mirrored under OUTDIR) goes to OUTDIR under its own\n"
      "name. A PATTERN holds %%s, the input's name without extension, and may hold\n"
      "%%d, the input's folder (-o '%%d/%%s-charcoal.jpg'); its extension chooses the\n"
      "format. A FILE (a picture's name without %%s, and no folder there) takes one\n"
      "INPUT. Two inputs that would write one file, and every other output that\n"
      "cannot be written, are refused before any picture is drawn.\n"
      "libvips' options may follow a name in brackets: in.tif[page=1] or in.gif[n=1]\n"
      "for the loader, out.jpg[Q=40,strip] (or a PATTERN's) for the saver, as\n"
      "--save-options gives them; a file whose own name holds brackets is read as\n"
      "named. Every frame or page goes through the effect as one run over a sequence\n"
      "of frames (see Limits below); pages that differ in size are drawn each at its\n"
      "own size, as pages of a TIFF output, else one file a page.\n"
      "An output that holds one picture gets one file a frame, named with -1, -2, ...\n"
      "before the extension, and a line says so. A file libvips would read only in\n"
      "part is refused.\n"
      "Output appears only when its picture succeeded: it is written to a temporary\n"
      "file in a private folder beside it (.charcoal-PID-XXXXXX, removed however the\n"
      "program stops, or by the next run) and renamed. A replaced file keeps its mode\n"
      "and owner. An output that is one of the inputs (however named), or read-only,\n"
      "is refused unless --overwrite; so is another user's link in a shared folder\n"
      "such as /tmp, and a device, pipe or socket always (- is standard output).\n"
      "What an output cannot hold is refused before anything is drawn (JPEG: 65500\n"
      "pixels a side, WebP: 16383, GIF: 65535; frames in one file: 10000000 rows).\n"
      "\n"
      "Reading applies the EXIF orientation and converts to 8-bit sRGB through the\n"
      "embedded colour profile (an 8-bit RGB picture with an RGB profile keeps its\n"
      "pixels and profile; a profile that does not fit its colours, as a grey one on\n"
      "an RGB picture, is ignored and not kept); alpha goes around the effect,\n"
      "unchanged. A GIF's frames are composed as web browsers show them.\n"
      "What the output keeps, where its format holds it: alpha, the colour profile,\n"
      "EXIF (orientation reset to 1), XMP, IPTC, the resolution, each frame's delay\n"
      "and the loop count. What is lost: bit depth above 8, alpha in JPEG, other\n"
      "metadata (text chunks, comments), and what a format cannot hold: IPTC outside\n"
      "JPEG; EXIF in TIFF; GIF: 256 colours a frame, 1-bit alpha, no metadata; BMP:\n"
      "no metadata; JPEG XL: no EXIF, XMP or IPTC; PNM: no alpha, no metadata (.pgm:\n"
      "grey).\n"
      "\n",
      name, name, name, name, name, WrappedList(ReadableFormatList(), 2).c_str(),
      WrappedList(writes, 2).c_str());
  PrintOptionList();
  printf(
      "\n"
      "%s%s"
      "\n"
      "The host program is found in %s\n($CHARCOAL_HOST_DIR overrides).\n"
      "Exit codes: 0 done, 1 failed (with several inputs, any of them; with --dry-run,\n"
      "any refused), 2 bad command line, 3 cancelled. A reader of standard output that\n"
      "goes away (| head) ends the run quietly by SIGPIPE, as cat ends.\n",
      kHostLimitsHelp, kPictureLimitsHelp, HostFolderBesideProgram().c_str());
}

// A run of the command, here or in a warm starter's child.
int RunCommand(int argc, char** argv) {
  // Pieces of pictures come and go by the megabyte, on several threads. A
  // band's rows (up to 4 MiB) come from glibc's arenas, where the next band
  // reuses what the last gave back: in a mapping of their own each, they
  // cost a page fault every 4 KB (a 100 MP photograph 0.89 s, not 0.74 s).
  // Anything larger (whole frames, a wide picture's strips) is mapped on
  // its own and given back when freed, rather than kept in grown arenas
  // (glibc would raise the threshold itself after the first such free).
  mallopt(M_MMAP_THRESHOLD, 4 * kMiB);
  const double start = SecondsSince(0);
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
  if (line.listHosts) {
    ListWarmHosts();
    ListJobStarters();
    return kExitOk;
  }
  if (line.endHosts) {
    EndWarmHosts();
    EndJobStarters();
    return kExitOk;
  }
  if (line.version) {
    printf("%s %s (libvips %s)\n", commandName.c_str(), CHARCOAL_VERSION, vips_version_string());
    return kExitOk;
  }
  if (line.dialog && (getenv("DISPLAY") == nullptr || getenv("DISPLAY")[0] == '\0')) {
    PrintError(
        "--dialog needs a display a person can see (there is no DISPLAY; to drive it "
        "headless, see man charcoal, DIALOG)");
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
    const std::string plugin = line.plugin.empty() ? hostFolder + "/bin/charcoal.zpi" : line.plugin;
    const size_t slash = plugin.find_last_of('/');
    const std::string help =
        (slash == std::string::npos ? "" : plugin.substr(0, slash + 1)) + "zpi.hlp";
    if (access(help.c_str(), F_OK) != 0) line.dialogNoHelp = 1;
  }
  if (line.query) {
    if (!PrepareHosts(hostFolder)) return kExitFailed;
    return RunHostDirectly(hostFolder, HostWords(line));
  }
  int status = RunBatch(line, hostFolder, start);
  vips_shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  // The user's warm hosts, and the warm starter of the launcher's runs,
  // kept by processes of this program's own.
  if (argc > 1 && strcmp(argv[1], kWarmServiceWord) == 0) return RunWarmService(argc - 2, argv + 2);
  if (argc > 1 && strcmp(argv[1], kJobStarterWord) == 0) {
    return RunJobStarter(argc - 2, argv + 2, RunCommand);
  }
  return RunCommand(argc, argv);
}
