// What a stop sweeps away, and the stop itself: the register of temporary
// outputs and host process groups, and the thread that waits for Ctrl+C,
// SIGTERM and SIGHUP. Whatever the program is doing, a stop removes every
// temporary, ends every host process and exits 3 within a second.
// Temporaries are made, renamed and removed only here, under one lock, so
// that none escapes the sweep.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Call before any other thread starts: the signals are blocked in every
// thread and taken by the watcher alone. onStop runs just before the exit
// (to clear a progress line); it must not lock anything.
void StartSignalWatch(void (*onStop)(void));

// A new, empty temporary for path, open for writing: its descriptor, or -1
// with errno set (also when a stop has begun). It lies in a private folder
// beside path (.charcoal-PID-XXXXXX, mode 700, one a folder of outputs for
// the run), so that no other user can swap it for a link while it is
// written, and its short name fits beside any output name. The first
// temporary in a folder sweeps that folder of the private folders that
// killed runs left there.
int CreateTemporary(const std::string& path, std::string* temporary);
// The temporary's name for a saver that opens it by name (libtiff): through
// its private folder's descriptor, so that no rename of a folder on the way
// can send the saver elsewhere.
std::string TemporaryForSaver(const std::string& temporary);
// Renames the temporary over path once it is still the file made, unless
// path is now a folder, device, pipe or socket: a replaced file keeps its
// mode and, where the user may, its owner; times
// (access, modification) are set, or the time of the commit when nullptr.
// 0 with errno set when it fails (the temporary is then removed) or a stop
// has begun.
int CommitTemporary(const std::string& temporary, const std::string& path,
                    const struct timespec* times);
void DiscardTemporary(const std::string& temporary);

// Host processes, each the leader of its own process group: spawn runs
// under the lock, so that a stop either comes first (nothing is started) or
// finds the group. spawn returns the new group or -1; input is our end of
// the host's standard input (-1: none), ended first at a stop; replies our
// end of its standard output (-1: none), where a stop looks for an answer.
// A group that ends by itself what it started once told (endsOnTerm: the
// maker of the Wine prefix) gets SIGTERM at a stop, and the stop waits for
// it a little longer.
pid_t StartHostGroup(const std::function<pid_t()>& spawn, int input, int replies,
                     int endsOnTerm = 0);
void RemoveHostGroup(pid_t group);
// The host has answered (Wine is up): a stop kills it without waiting.
void MarkHostUp(pid_t group);

// The same as a signal: what a cancel from the host ends in (the host has
// said so already: message nullptr), or a signal ("cancelled").
[[noreturn]] void StopEverything(const char* message);
// The same stop for standard output's reader gone (a broken pipe): quiet,
// and ended by SIGPIPE, as cat ends there.
[[noreturn]] void StopForBrokenPipe(void);
// Standard output flushed; a reader gone stops the run so.
void FlushStandardOutput(void);
