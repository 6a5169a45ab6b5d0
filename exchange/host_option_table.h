// The options of the host program that the charcoal command takes too and
// hands to it as they were given: one table, read by both command lines and
// both --help texts. Each program acts on the ids it knows (the command on
// --time, --trace, --query, --dialog and --frames as well).
#pragma once

#include "charcoal_settings.h"
#include "option_words.h"

// The settings first, each with its SettingId.
#define CHARCOAL_SETTING_OPTION_ID(Name, ...) kOption##Name,
enum HostOptionId {
  CHARCOAL_SETTINGS(CHARCOAL_SETTING_OPTION_ID)  //
  kOptionPlugin,
  kOptionTime,
  kOptionCheck,
  kOptionTrace,
  kOptionDialog,
  kOptionAdd,
  kOptionNoHelp,
  kOptionQuery,
  kOptionFlags,
  kOptionProgress,
  kOptionPollEscape,
  kOptionEscAt,
  kOptionFrames,
  kHostOptionCount  // a program's own ids start here
};
#undef CHARCOAL_SETTING_OPTION_ID
static_assert(int{kOptionPlugin} == int{kSettingCount}, "a setting's option id is its SettingId");

inline constexpr int32_t kAnyNumber = INT32_MIN, kAllNumbers = INT32_MAX;

// The settings' rows of the settings table first, in CharcoalParams order.
#define CHARCOAL_SETTING_OPTION(Name, field, option, label, help, minimum, maximum, byDefault, \
                                step)                                                          \
  {option, kNumber, minimum, maximum, "N", help ", %d..%d", kOption##Name},
inline constexpr OptionSpec kHostOptionTable[] = {
    CHARCOAL_SETTINGS(CHARCOAL_SETTING_OPTION)  //
    {"--plugin", kText, 0, 0, "PATH", "the plug-in file (default: charcoal.zpi beside zpihost.exe)",
     kOptionPlugin},
    {"--time", kNoValue, 0, 0, "", "print how long the effect took (reading and writing excluded)",
     kOptionTime},
    {"--check", kNoValue, 0, 0, "",
     "the stand-in checks every pixel access (slower; default: lean,\n"
     "as an editor's own buffer library would be)",
     kOptionCheck},
    {"--trace", kNoValue, 0, 0, "",
     "print every notice, query and error report the effect sends,\n"
     "one line each on stdout (instead of the progress bar), and the\n"
     "stand-in's contract violations at the end",
     kOptionTrace},
    {"--dialog", kNoValue, 0, 0, "",
     "open INPUT in a picture window and the effect's settings\n"
     "dialog over it (the settings above are where it starts).\n"
     "Preview shows the result in the picture window, Undo and\n"
     "Redo switch between the untouched and the processed\n"
     "picture; OK writes OUTPUT and prints the settings as the\n"
     "options that repeat the run without the dialog; Cancel\n"
     "writes nothing (exit code 3). Esc held during a run\n"
     "cancels that run.",
     kOptionDialog},
    {"--add", kNoValue, 0, 0, "",
     "with --dialog: add mode; Add is greyed, and OK offers the\n"
     "gallery dialog when the picture already shows the chosen\n"
     "settings (after a Preview), else applies the effect",
     kOptionAdd},
    {"--no-help", kNoValue, 0, 0, "", "with --dialog: the dialog without its Help button",
     kOptionNoHelp},
    {"--query", kNoValue, 0, 0, "", "print the item record and the defaults, run nothing",
     kOptionQuery},
    {"--flags", kNumber, 0, kAllNumbers, "N",
     "action flags of the effect's run (default 2, run directly;\n"
     "1 or 4 open the settings dialog)",
     kOptionFlags},
    {"--progress", kTwoNumbers, kAnyNumber, kAllNumbers, "S E",
     "progress range of the callback record (default 0 100)", kOptionProgress},
    {"--poll-esc", kNumber, kAnyNumber, kAllNumbers, "N",
     "pollEscape of the callback record (default 1; with 0 the\n"
     "effect does not poll: --esc-at does nothing, and Esc or\n"
     "Ctrl+C cancel only once the run is over, before writing)",
     kOptionPollEscape},
    {"--esc-at", kNumber, 1, kAllNumbers, "K",
     "the stand-in's Esc test answers pressed from its Kth poll on", kOptionEscAt},
    {"--frames", kNumber, 1, 1000, "N", "run the input's frames N times over as one frame sequence",
     kOptionFrames},
};

constexpr bool InIdOrder(void) {
  for (int id = 0; id < kHostOptionCount; id++) {
    if (kHostOptionTable[id].id != id) return false;
  }
  return sizeof kHostOptionTable / sizeof kHostOptionTable[0] == kHostOptionCount;
}
#undef CHARCOAL_SETTING_OPTION
static_assert(InIdOrder(), "kHostOptionTable is in HostOptionId order, one entry an id");

inline const OptionSpec& HostOption(HostOptionId id) { return kHostOptionTable[id]; }

// The options both programs have for themselves and do not hand on: the
// progress bar's. A program's own ids start after them.
enum BarOptionId { kOptionQuiet = kHostOptionCount, kOptionBar, kBarOptionEnd };
inline constexpr OptionSpec kBarOptionTable[] = {
    {"--quiet", kNoValue, 0, 0, "", "no progress bar (there is none when stderr is not a console)",
     kOptionQuiet},
    {"--bar", kNoValue, 0, 0, "", "the progress bar even when stderr is not a console", kOptionBar},
};

// A program's option by its name, or by its id: its own table (own), the
// bar's and the host's. nullptr when none has it.
template <size_t kOwn>
const OptionSpec* FindProgramOption(const OptionSpec (&own)[kOwn], const std::string& name) {
  const OptionSpec* found = FindInTable(own, name);
  if (found == nullptr) found = FindInTable(kBarOptionTable, name);
  return found != nullptr ? found : FindInTable(kHostOptionTable, name);
}
template <size_t kOwn>
const OptionSpec* FindProgramOptionId(const OptionSpec (&own)[kOwn], int id) {
  const OptionSpec* found = FindIdInTable(own, id);
  if (found == nullptr) found = FindIdInTable(kBarOptionTable, id);
  return found != nullptr ? found : FindIdInTable(kHostOptionTable, id);
}
