// What the charcoal command asks of the host program, typed: the settings
// given and the options of the run itself. Each program's record of its
// command line is one (and its own options beside); the command hands it to
// the host as words (HostWords), and the host reads them back with the very
// function the command read its own options with (TakeHostOption). Every
// value is checked once, by the host option table, where it is read.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "charcoal_settings.h"
#include "host_option_table.h"

struct HostRequest {
  CharcoalParams settings = kDefaultParams;  // each as given, else the table's default
  int settingGiven[kSettingCount] = {};      // the rest are the effect's own defaults
  std::string plugin;                        // UTF-8; empty: charcoal.zpi beside the host
  int time = 0;
  int check = 0;  // the stand-in checks every pixel access (default: lean)
  int trace = 0;
  int dialog = 0;        // the settings dialog over a picture window
  int dialogAdd = 0;     // with it: add mode
  int dialogNoHelp = 0;  // with it: no Help button
  int query = 0;
  uint32_t flags = kActionRun;
  int32_t progressStart = 0;
  int32_t progressEnd = 100;
  int32_t pollEscape = 1;
  int32_t escAt = 0;  // 0: Esc is never pressed
  int32_t frameRepeats = 1;
};

// An option of the host option table into request: its numbers as read, or
// its text (UTF-8). Ids beyond the table are left alone.
inline void TakeHostOption(HostRequest* request, int id, const int32_t numbers[2],
                           const std::string& text) {
  if (id >= 0 && id < kSettingCount) {
    request->settings.*kSettings[id].field = numbers[0];
    request->settingGiven[id] = 1;
    return;
  }
  switch (id) {
    case kOptionPlugin: request->plugin = text; break;
    case kOptionTime: request->time = 1; break;
    case kOptionCheck: request->check = 1; break;
    case kOptionTrace: request->trace = 1; break;
    case kOptionDialog: request->dialog = 1; break;
    case kOptionAdd: request->dialogAdd = 1; break;
    case kOptionNoHelp: request->dialogNoHelp = 1; break;
    case kOptionQuery: request->query = 1; break;
    case kOptionFlags: request->flags = static_cast<uint32_t>(numbers[0]); break;
    case kOptionProgress:
      request->progressStart = numbers[0];
      request->progressEnd = numbers[1];
      break;
    case kOptionPollEscape: request->pollEscape = numbers[0]; break;
    case kOptionEscAt: request->escAt = numbers[0]; break;
    case kOptionFrames: request->frameRepeats = numbers[0]; break;
  }
}

// The words that give the host the settings: "--balance 4 --stroke-length 6
// --level 80" (what the dialog's OK prints to repeat its run).
inline std::vector<std::string> SettingWords(const CharcoalParams& settings) {
  std::vector<std::string> words;
  for (const Setting& setting : kSettings) {
    words.push_back(setting.option);
    words.push_back(std::to_string(settings.*setting.field));
  }
  return words;
}

// The request as the host's words, in the table's order, each option once
// and only where it differs from what the host does without it; read back
// with TakeHostOption, they give the request again.
inline std::vector<std::string> HostWords(const HostRequest& request) {
  const HostRequest unasked;
  std::vector<std::string> words;
  auto give = [&words](HostOptionId id, std::vector<std::string> values) {
    words.push_back(HostOption(id).name);
    words.insert(words.end(), values.begin(), values.end());
  };
  for (int id = 0; id < kSettingCount; id++) {
    if (request.settingGiven[id]) {
      give(HostOptionId(id), {std::to_string(request.settings.*kSettings[id].field)});
    }
  }
  if (!request.plugin.empty()) give(kOptionPlugin, {request.plugin});
  const struct {
    HostOptionId id;
    int given;
  } switches[] = {{kOptionTime, request.time},     {kOptionCheck, request.check},
                  {kOptionTrace, request.trace},   {kOptionDialog, request.dialog},
                  {kOptionAdd, request.dialogAdd}, {kOptionNoHelp, request.dialogNoHelp},
                  {kOptionQuery, request.query}};
  for (const auto& option : switches) {
    if (option.given) give(option.id, {});
  }
  if (request.flags != unasked.flags) {
    give(kOptionFlags, {std::to_string(static_cast<int32_t>(request.flags))});
  }
  if (request.progressStart != unasked.progressStart ||
      request.progressEnd != unasked.progressEnd) {
    give(kOptionProgress,
         {std::to_string(request.progressStart), std::to_string(request.progressEnd)});
  }
  if (request.pollEscape != unasked.pollEscape) {
    give(kOptionPollEscape, {std::to_string(request.pollEscape)});
  }
  if (request.escAt != unasked.escAt) give(kOptionEscAt, {std::to_string(request.escAt)});
  if (request.frameRepeats != unasked.frameRepeats) {
    give(kOptionFrames, {std::to_string(request.frameRepeats)});
  }
  return words;
}

// The one rule between the options of a request: nullptr, or the refusal.
inline const char* DialogOptionsRefusal(const HostRequest& request) {
  return (request.dialogAdd || request.dialogNoHelp) && !request.dialog
             ? "--add and --no-help go with --dialog"
             : nullptr;
}

// The settings the effect runs with: those given over its defaults.
inline CharcoalParams SettingsOver(const HostRequest& request, const CharcoalParams& defaults) {
  CharcoalParams params = defaults;
  for (int id = 0; id < kSettingCount; id++) {
    if (request.settingGiven[id])
      params.*kSettings[id].field = request.settings.*kSettings[id].field;
  }
  return params;
}
