// The options of the host program that the charcoal command takes too and
// hands to it as they were given: one table, read by both command lines and
// both --help texts. Each program acts on the ids it knows (the command on
// --time, --trace, --query, --dialog and --frames as well).
#pragma once

#include "charcoal_settings.h"
#include "option_words.h"

enum HostOptionId {
  kOptionBalance,
  kOptionStrokeLength,
  kOptionLevel,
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

inline constexpr int32_t kAnyNumber = INT32_MIN, kAllNumbers = INT32_MAX;

// In CharcoalParams order first, so that the help texts list them so.
inline constexpr OptionSpec kHostOptionTable[] = {
    {"--balance", kNumber, kBalanceRange.minimum, kBalanceRange.maximum, "N",
     "threshold of the stroke mask, %d..%d", kOptionBalance},
    {"--stroke-length", kNumber, kStrokeLengthRange.minimum, kStrokeLengthRange.maximum, "N",
     "length of the diagonal strokes, %d..%d", kOptionStrokeLength},
    {"--level", kNumber, kLevelRange.minimum, kLevelRange.maximum, "N",
     "percentage of charcoal mixed into the picture, %d..%d", kOptionLevel},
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
static_assert(InIdOrder(), "kHostOptionTable is in HostOptionId order, one entry an id");

inline const OptionSpec& HostOption(HostOptionId id) { return kHostOptionTable[id]; }

// The --help lines of the options from first to last, in the table's order.
inline void PrintHostOptionHelp(HostOptionId first, HostOptionId last) {
  for (int id = first; id <= last; id++) PrintOptionHelp(kHostOptionTable[id]);
}

// The one rule between the pass-through options: nullptr, or the refusal.
inline const char* DialogOptionsRefusal(int dialog, int add, int noHelp) {
  return (add || noHelp) && !dialog ? "--add and --no-help go with --dialog" : nullptr;
}
