// The whole job of one BMP file: read it, check where its output goes, run
// the effect, write the output.
#pragma once

#include "effect_run.h"
#include "host_options.h"

// 1 when path names a BMP file by its extension (letter case ignored).
int IsBmpPath(const std::wstring& path);

// Reads, runs and writes options->input into options->output; messages
// printed. An exit code.
int ProcessFile(const LoadedEffect* effect, const HostOptions* options);
