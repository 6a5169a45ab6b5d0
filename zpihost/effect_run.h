// One run of the effect over frames: the host's buffers, the action, the
// results checked, everything freed and the stand-in checked. Messages are
// printed here; the result is an exit code.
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

// The host's buffers of one action: a source a frame, filled by the caller
// (--frames repeats share them), and after the action a result a frame run.
struct FrameSet {
  int32_t width, height;
  std::vector<BufferHandle> sources;       // one per frame
  std::vector<BufferHandle> frameSources;  // one per frame run
  std::vector<BufferHandle> destinations;  // the frame runs' variables
  BufferHandle destination;                // the action's own variable
  int32_t violationsBefore;                // the stand-in's count when the set was made
};

// count source buffers of width x height, run repeats times over. 0 with a
// message naming label when the host has no room for them.
int MakeFrameSet(int32_t width, int32_t height, int32_t count, int32_t repeats,
                 const std::string& label, FrameSet* set);
// Runs the effect over the set (its sources filled): an exit code, messages
// printed (with --time, how long the action took). On kExitOk every frame
// run has a result of the source's size, FrameResult(set, i), and the
// stand-in saw no broken rule. progressSink, when given, takes each new
// percentage instead of the bar (serve mode).
int RunEffectOnSet(const LoadedEffect* effect, const HostOptions* options, const std::string& label,
                   void (*progressSink)(int percent), FrameSet* set);
BufferHandle FrameResult(const FrameSet* set, size_t run);
// Frees every buffer of the set and checks that the stand-in holds none
// and saw no broken rule: status, or kExitFailed when it did.
int EndFrameSet(const HostOptions* options, FrameSet* set, int status);

// A BMP file's frames through one set: the results, one per frame run,
// each with its source frame's alpha, or an exit code and messages.
int RunEffectOnPictures(const LoadedEffect* effect, const HostOptions* options,
                        const std::vector<Picture>& frames, const std::string& label,
                        std::vector<Picture>* results);
