// zpihost: turns a BMP picture into a charcoal drawing by loading the
// plug-in and driving it as the editor does, through the stand-in host
// libraries; or, with --serve, does the same for the pictures the charcoal
// command sends (serve.cpp).
#include <windows.h>

#include <stdio.h>

#include <new>

#include "charcoal_version.h"
#include "effect_run.h"
#include "file_job.h"
#include "host_options.h"
#include "messages.h"
#include "serve.h"
#include "wide_text.h"

namespace {

int RunHost(const HostOptions* options) {
  LoadedEffect effect;
  if (!LoadEffect(options, &effect)) return kExitFailed;
  int status = kExitOk;
  if (options->query) {
    PrintItem(&effect);
  } else {
    try {
      status = ProcessFile(&effect, options);
    } catch (const std::bad_alloc&) {
      // Reading checks sizes before it allocates; this is what is left.
      PrintError("%s: out of memory", Utf8(options->input).c_str());
      status = kExitFailed;
    }
  }
  UnloadEffect(&effect);
  return status;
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
    printf("%s %s (the Charcoal effect's host program)\n", toolName.c_str(), CHARCOAL_VERSION);
    return kExitOk;
  }
  return options.serve ? RunServe(&options) : RunHost(&options);
}
