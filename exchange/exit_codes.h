// The exit codes of both programs, which are also what a picture's done
// reply carries: the charcoal command exits with them and reads them back
// from the host.
#pragma once

enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,     // input, output, effect or stand-in check
  kExitUsage = 2,      // the command line itself
  kExitCancelled = 3,  // Esc, Ctrl+C or the dialog's Cancel; never a crash or a refusal
  kExitTooLarge = 4,   // the host program: a picture over its limits (frame_exchange.h)
};
