// One run of the effect over a file's frames: the host buffers made from
// the pictures, the action, the results read back, everything freed and the
// stand-in checked. Messages are printed here; the result is an exit code.
#pragma once

#include <string>
#include <vector>

#include "exit_codes.h"
#include "host_options.h"
#include "image_io.h"
#include "plugin_loader.h"

// The plug-in loaded once for all files, with its item and defaults.
struct LoadedEffect {
  PluginModule plugin;
  PluginItemInfo* item;
  CharcoalParams defaults;
  std::string path;  // for messages
};

// 1 with the effect loaded and queried; else 0 with a message printed.
int LoadEffect(const HostOptions* options, LoadedEffect* effect);
void UnloadEffect(LoadedEffect* effect);
void PrintItem(const LoadedEffect* effect);

// Runs the effect on frames (repeated as --frames asks) and fills results,
// one per frame run, each with its source frame's alpha. label names the
// input on the progress bar; progressSink, when given, takes each new
// percentage instead of the bar (serve mode).
int RunEffectOnFrames(const LoadedEffect* effect, const HostOptions* options,
                      const std::vector<Picture>& frames, const std::string& label,
                      void (*progressSink)(int percent), std::vector<Picture>* results);
