// The whole job of one BMP file: read it, check where its output goes, run
// the effect, write the output.
#pragma once

#include "effect_run.h"
#include "host_options.h"

// Reads, runs and writes options->input into options->output; messages
// printed. An exit code.
int ProcessFile(const LoadedEffect* effect, const HostOptions* options);
