// The warm starter: this program loaded once (its libraries are most of a
// small picture's run), waiting on a socket of the user's own for the
// launcher's runs, each run in a child forked for it that takes the
// launcher's words, environment, working folder, standard descriptors and
// limits (run_context.h) and whose end the launcher is told. Started by a
// run that keeps hosts warm, it ends once it has been idle for the warm time,
// or when --end-hosts asks.
#pragma once

#include <string>

#include "job_messages.h"

// The starter itself (argv after kJobStarterWord: its socket); every run
// it is given goes to runJob in a child of its own.
int RunJobStarter(int argc, char** argv, int (*runJob)(int, char**));
// A starter for runs like this one started, unless one answers, runs are
// not handed over, or this run is a starter's child.
void StartJobStarter(void);

// The starters of this user, a line each (--hosts); ended once their runs
// are done (--end-hosts).
void ListJobStarters(void);
void EndJobStarters(void);
