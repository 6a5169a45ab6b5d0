// The host's part of a run: source buffers, the callback record,
// z32zPiAction, the results checked in the destinations, every buffer freed,
// and the stand-in asked whether the effect kept the rules.
#include "effect_run.h"

#include "dialog_mode.h"

#include <windows.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "charcoal_settings.h"
#include "frame_exchange.h"
#include "host_callback.h"
#include "messages.h"
#include "standin_controls.h"
#include "wide_text.h"
#include "z32base.h"

namespace {

std::string DefaultPluginPath(void) {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
  return Utf8(folder + L"charcoal.zpi");
}

int WriteSourceBuffer(BufferHandle handle, const Picture* picture) {
  for (int32_t y = 0; y < picture->height; y++) {
    if (!z32tWriteRow(handle, y, &picture->pixels[static_cast<size_t>(y) * picture->width * 3])) {
      return 0;
    }
  }
  return 1;
}

int ReadResultBuffer(BufferHandle handle, Picture* picture) {
  BufferInfo info = {};
  if (!buf32GetInfo(handle, &info)) return 0;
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

// 1 when handle is a live buffer of width x height, 3 bytes a pixel.
int IsResult(BufferHandle handle, int32_t width, int32_t height) {
  BufferInfo info = {};
  return handle != 0 && buf32GetInfo(handle, nullptr) && buf32GetInfo(handle, &info) &&
         info.width == width && info.height == height && info.bytesPerPixel == 3;
}

void FreeHostBuffer(BufferHandle* handle) {
  if (*handle != 0 && buf32GetInfo(*handle, nullptr)) buf32Free(*handle);
  *handle = 0;
}

void FreeFrameSet(FrameSet* set) {
  // Two frames' variables hold one buffer only if the plug-in broke the
  // protocol; the validity test keeps the second free from happening.
  for (BufferHandle& handle : set->sources) FreeHostBuffer(&handle);
  for (BufferHandle& handle : set->destinations) FreeHostBuffer(&handle);
  FreeHostBuffer(&set->destination);
}

// What the effect reported during its action: "cancelled" when any report
// says so, else the last report's code.
std::string DescribeFailure(int32_t firstReport) {
  int32_t count = c32tErrorCount();
  int32_t code = 0;
  for (int32_t i = firstReport; i < count; i++) {
    int32_t words[6] = {};
    if (!c32tError(i, words)) continue;
    if (words[1] == kErrCancelled) return "cancelled";
    code = words[1];
  }
  const char* meaning = code == kErrOutOfMemory ? ", out of memory"
                        : code == kErrBadCall   ? ", bad call"
                                                : "";
  if (code == 0) return "the effect failed without saying why";
  char text[80];
  snprintf(text, sizeof text, "the effect failed (error %d%s)", code, meaning);
  return text;
}

// 1 when the stand-in holds no buffer and saw no new broken rule. The
// stand-in prints each violation as it happens; the trace lists them again.
int CheckStandin(int trace, int32_t violationsBefore) {
  int32_t live = z32tLiveBuffers();
  int32_t violations = z32tViolations() - violationsBefore;
  if (trace) {
    for (int32_t i = violationsBefore; i < violationsBefore + violations; i++) {
      char text[512];
      if (z32tViolationText(i, text, sizeof text)) PrintLine("violation %s", text);
    }
    PrintLine("violations %d", violations);
  }
  if (live != 0) {
    PrintError("%d image buffer%s left allocated after the run", live, live == 1 ? "" : "s");
  }
  if (violations != 0) {
    PrintError("the stand-in saw %d contract violation%s", violations, violations == 1 ? "" : "s");
  }
  return live == 0 && violations == 0;
}

struct ActionOutcome {
  int32_t result;
  double milliseconds;
  int32_t firstReport;  // index of the first error report made during it
  int opened;           // 0: the dialog's picture window did not open (said why)
};

void RunAction(const LoadedEffect* effect, const HostOptions* options, CharcoalParams* params,
               FrameSet* buffers, const std::string& label, void (*progressSink)(int percent),
               ActionOutcome* outcome) {
  HostRun run = {};
  run.frameCount = static_cast<int32_t>(buffers->frameSources.size());
  run.frameSources = buffers->frameSources.data();
  run.frameDestinations = buffers->destinations.data();
  run.userData = reinterpret_cast<uintptr_t>(&run);
  run.trace = options->trace;
  // A bar redrawn with carriage returns only makes sense on a console,
  // unless asked for.
  run.showProgress =
      !options->quiet && !options->trace &&
      (options->bar || GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR);
  // Served pictures report every run's progress; the command draws it.
  run.progressSink = progressSink;
  if (run.progressSink != nullptr) run.showProgress = 1;
  run.label = label.empty() ? nullptr : label.c_str();
  run.progressStart = options->progressStart;
  run.progressEnd = options->progressEnd;
  run.errorsTraced = c32tErrorCount();

  HostCallbackRecord record = {};
  record.pollEscape = options->pollEscape;
  record.callback = AnswerHostCallback;
  record.userData = static_cast<uint32_t>(run.userData);
  record.progressStart = options->progressStart;
  record.progressEnd = options->progressEnd;

  if (options->escAt > 0) c32tPressEscAtPoll(options->escAt);
  c32tSetEscProbe(ProbeEscape);
  StartEscapeWatch();

  // The dialog's owner is a picture window showing the destination at
  // Preview; the first frame's for a frame sequence.
  DialogSession dialog = {};
  const BufferHandle* shownDestination =
      buffers->frameSources.size() == 1 ? &buffers->destination : &buffers->destinations[0];
  const bool ready =
      !options->dialog ||
      OpenDialogSession(&dialog, &run, label.c_str(), buffers->frameSources[0], shownDestination);

  outcome->firstReport = c32tErrorCount();
  outcome->opened = ready;
  BeginHostRun(&run);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  outcome->result =
      ready ? effect->plugin.action(effect->item->itemName, dialog.pictureWindow, options->flags, 0,
                                    params, kPixelFormatRgb24, buffers->frameSources[0], 0,
                                    &buffers->destination, &record)
            : 0;
  QueryPerformanceCounter(&end);
  CloseDialogSession(&dialog);
  EndHostRun(&run, outcome->result != 0);
  c32tSetEscProbe(nullptr);
  StopEscapeWatch();
  outcome->milliseconds =
      static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
}

}  // namespace

int LoadEffect(const HostOptions* options, LoadedEffect* effect) {
  *effect = LoadedEffect{};
  effect->path = options->plugin.empty() ? DefaultPluginPath() : options->plugin;
  // Room for the longest path Linux names and the words around it.
  std::vector<char> error(kMaxLineBytes);
  if (!LoadPlugin(effect->path.c_str(), &effect->plugin, error.data(), error.size())) {
    PrintError("%s", error.data());
    return 0;
  }
  c32tReset();
  z32tSetLean(!options->check);
  effect->defaults = kDefaultParams;
  if (!effect->plugin.queryItems(&effect->item) || effect->item == nullptr) {
    PrintError("%s: the effect describes no item", effect->path.c_str());
  } else if (!effect->plugin.getInfo(effect->item->itemName, 0, 1, &effect->defaults)) {
    PrintError("%s: the effect refused its own item name", effect->path.c_str());
  } else {
    return 1;
  }
  UnloadEffect(effect);
  return 0;
}

void UnloadEffect(LoadedEffect* effect) {
  if (effect->item != nullptr) GlobalFree(effect->item);
  effect->item = nullptr;
  UnloadPlugin(&effect->plugin);
}

void PrintItem(const LoadedEffect* effect) {
  const PluginItemInfo* item = effect->item;
  printf("item name:  %.16s\n", item->itemName);
  printf("menu text:  %.64s\n", item->menuText);
  printf("category:   %.64s\n", item->category);
  printf("attributes:");
  for (int32_t word : item->itemAttributes) printf(" %d", word);
  // Each setting by its label in lower case, without the mnemonic.
  printf("\ndefaults:  ");
  for (const Setting& setting : kSettings) {
    printf("%s ", &setting == kSettings ? "" : ",");
    for (const char* c = setting.label; *c != '\0'; c++) {
      if (*c != '&') putchar(tolower(static_cast<unsigned char>(*c)));
    }
    printf(" %d", effect->defaults.*setting.field);
  }
  printf("\n");
}

int MakeFrameSet(int32_t width, int32_t height, int32_t count, int32_t repeats,
                 const std::string& label, FrameSet* set) {
  *set = FrameSet{width, height, {}, {}, {}, 0, z32tViolations()};
  for (int32_t i = 0; i < count; i++) {
    set->sources.push_back(z32tNewImage(width, height));
    if (set->sources.back() == 0) {
      PrintError("%s: too large for the host's image buffers (%d x %d%s)", label.c_str(), width,
                 height, count > 1 ? (" in " + std::to_string(count) + " frames").c_str() : "");
      FreeFrameSet(set);
      return 0;
    }
  }
  for (int32_t r = 0; r < repeats; r++) {
    set->frameSources.insert(set->frameSources.end(), set->sources.begin(), set->sources.end());
  }
  set->destinations.assign(set->frameSources.size(), 0);
  return 1;
}

BufferHandle FrameResult(const FrameSet* set, size_t run) {
  return set->frameSources.size() == 1 ? set->destination : set->destinations[run];
}

int RunEffectOnSet(const LoadedEffect* effect, const HostOptions* options, const std::string& label,
                   void (*progressSink)(int percent), FrameSet* set) {
  CharcoalParams params = SettingsOver(*options, effect->defaults);
  ActionOutcome outcome = {};
  RunAction(effect, options, &params, set, label, progressSink, &outcome);
  if (options->time) PrintLine("the effect took %.1f ms", outcome.milliseconds);
  if (!outcome.opened) return kExitFailed;
  if (outcome.result == 0) {
    std::string failure = DescribeFailure(outcome.firstReport);
    // A dialog that ends without a word was closed by the user (Cancel in
    // the gallery dialog after OK, say): not a failure.
    if (options->dialog && c32tErrorCount() == outcome.firstReport) failure = "cancelled";
    PrintError("%s: %s", label.c_str(), failure.c_str());
    return failure == "cancelled" ? kExitCancelled : kExitFailed;
  }
  if (options->dialog) PrintDialogSettings(&params);
  // A dialog action that ended with OK, or a direct run: the results are in
  // the frames' variables, or in the action's own for one frame.
  for (size_t i = 0; i < set->frameSources.size(); i++) {
    if (!IsResult(FrameResult(set, i), set->width, set->height)) {
      PrintError("%s: the effect left no result for frame %d", label.c_str(),
                 static_cast<int>(i) + 1);
      return kExitFailed;
    }
  }
  // Results of a run that broke the stand-in's rules are not handed on; the
  // count is told once the buffers are freed.
  return z32tViolations() == set->violationsBefore ? kExitOk : kExitFailed;
}

int EndFrameSet(const HostOptions* options, FrameSet* set, int status) {
  FreeFrameSet(set);
  if (!CheckStandin(options->trace, set->violationsBefore) && status == kExitOk) {
    status = kExitFailed;
  }
  return status;
}

int RunEffectOnPictures(const LoadedEffect* effect, const HostOptions* options,
                        const std::vector<Picture>& frames, const std::string& label,
                        std::vector<Picture>* results) {
  results->clear();
  FrameSet set;
  if (!MakeFrameSet(frames[0].width, frames[0].height, static_cast<int32_t>(frames.size()),
                    options->frameRepeats, label, &set)) {
    return kExitFailed;
  }
  int status = kExitOk;
  for (size_t i = 0; i < frames.size(); i++) {
    if (!WriteSourceBuffer(set.sources[i], &frames[i])) status = kExitFailed;
  }
  if (status == kExitOk) status = RunEffectOnSet(effect, options, label, nullptr, &set);
  if (status == kExitOk) {
    results->resize(set.frameSources.size());
    for (size_t i = 0; i < results->size(); i++) {
      ReadResultBuffer(FrameResult(&set, i), &(*results)[i]);
      (*results)[i].alpha = frames[i % frames.size()].alpha;
    }
  }
  status = EndFrameSet(options, &set, status);
  if (status != kExitOk) results->clear();
  return status;
}
