// zpihost: turns pictures into charcoal drawings by loading the plug-in and
// driving it as the editor does, through the stand-in host libraries.
// Parse the command line, list the files, load the effect once, then for
// each file read it, run the effect and write the result (batch.cpp).
#include <windows.h>

#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "batch.h"
#include "effect_run.h"
#include "host_options.h"
#include "image_io.h"
#include "serve.h"
#include "wide_text.h"

namespace {

const char kVersion[] = "3.0";

int RunHost(const HostOptions* options) {
  std::vector<FileJob> jobs;
  if (!options->query && !ListJobs(options, &jobs)) return kExitFailed;
  LoadedEffect effect;
  if (!LoadEffect(options, &effect)) return kExitFailed;
  if (options->query) {
    PrintItem(&effect);
    UnloadEffect(&effect);
    return kExitOk;
  }
  // One file failing does not stop the others; a cancel stops them all.
  int failed = 0, status = kExitOk;
  for (size_t i = 0; i < jobs.size() && status != kExitCancelled; i++) {
    try {
      status = ProcessFile(&effect, options, jobs[i]);
    } catch (const std::bad_alloc&) {
      // Reading checks sizes before it allocates; this is what is left.
      PrintError("%s: out of memory", Utf8(jobs[i].input).c_str());
      status = kExitFailed;
    }
    failed += status == kExitFailed;
  }
  UnloadEffect(&effect);
  if (status == kExitCancelled) return kExitCancelled;
  if (failed > 0 && jobs.size() > 1) {
    PrintError("%d of %d files failed", failed, static_cast<int>(jobs.size()));
  }
  return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace

// The wide entry point: arguments arrive as UTF-16, whatever the code page.
int wmain(int argc, wchar_t** argv) {
  HostOptions options;
  if (!ParseOptions(argc, argv, &options)) return kExitUsage;
  if (options.help) {
    PrintUsage();
    return kExitOk;
  }
  if (options.version) {
    printf("%s %s (the Charcoal effect's host program)\n", toolName.c_str(), kVersion);
    return kExitOk;
  }
  if (options.serve) return RunServe(&options);
  std::string error;
  if (!StartImageIo(&error)) {
    PrintError("%s", error.c_str());
    return kExitFailed;
  }
  int status = RunHost(&options);
  StopImageIo();
  return status;
}
