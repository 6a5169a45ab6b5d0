// The host program, zpihost.exe --serve under Wine, as a child in its own
// process group: pictures go to its standard input and replies come from
// its standard output, in the records of frame_exchange.h.
#pragma once

#include <spawn.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "frame_exchange.h"
#include "picture_read.h"

struct OutputRelay;

struct HostProcess {
  pid_t group = -1;
  int toHost = -1;
  int fromHost = -1;
  std::atomic<int> answered{0};   // set by the sending and the reading thread
  OutputRelay* errors = nullptr;  // its standard error, relayed to ours
  uint32_t lent = 0;              // lent by the warm-host service (its number); 0: our own
};

// Where the host program is: $CHARCOAL_HOST_DIR, else ../lib/charcoal from
// this program's own folder (installed, the package's private folder; in the
// build tree, a link to the cross build). 0 with a reason when its files are
// not there.
int FindHost(std::string* folder, std::string* reason);
// ../lib/charcoal from this program's folder.
std::string HostFolderBesideProgram(void);

// Starts one host serving pictures with the host options given. Hosts run
// in the host's folder (a long working folder defeats Wine), and their
// standard error comes through a pipe of ours: Wine's services, which
// outlive the host, never hold the caller's descriptors.
int StartHost(const std::string& folder, const std::vector<std::string>& options, HostProcess* host,
              std::string* reason);
// Spawn attributes for a program of ours that must not share the command's
// signals: the stop signals at their defaults and none blocked, with flags
// (POSIX_SPAWN_SETPGROUP, POSIX_SPAWN_SETSID) beside. Destroyed by the caller.
void InitSpawnAttributes(posix_spawnattr_t* attributes, short flags);
// A host started to serve pictures for another run than ours (the warm-host
// service lends it): its process group and our ends of its standard input,
// output and error, none relayed. 0 with the reason.
int SpawnServingHost(const std::string& folder, const std::vector<std::string>& options,
                     pid_t* group, int* toHost, int* fromHost, int* errors, std::string* reason);
// A host lent to this run, taken as our own: its pipes (ours now), its
// standard error relayed to ours, and a stop ends it. 0 when its relay
// cannot start.
int AdoptHost(pid_t group, int toHost, int fromHost, int errors, HostProcess* host);
// This run's part of a lent host ended (the relay, our ends of its pipes);
// the host itself lives on.
void ReleaseHost(HostProcess* host);
// Sends one picture: its record, name and frames, its rows as they are
// decoded (SendPixels). When decoding fails on the way, the rest of the
// frames go as zeros, so that the host finishes the picture, and
// *readFailure says why (the caller then drops the results). 0 when the
// host stopped reading.
int SendPicture(HostProcess* host, PictureFile* picture, const std::string& name,
                std::string* readFailure);
// A picture's record and name, before its pixels; 0 when the host stopped
// reading.
int SendPictureRecord(HostProcess* host, uint32_t width, uint32_t height, uint32_t frames,
                      const std::string& name);
// Pixels already in memory, after their record; 0 when the host stopped
// reading.
int SendPixelBytes(HostProcess* host, const uint8_t* pixels, size_t bytes);
// Where the replies to a picture go while the host runs it.
struct ReplySink {
  std::function<void(int isError, const std::string& text)> say;
  std::function<void(int percent)> progress;
};
// Reads a result frame's bytes from the host (ReadPayload) to where they go:
// its number, counted from 0. 0 when the host has gone.
using FrameTaker = std::function<int(HostProcess* host, uint32_t frame)>;
// The host's replies for one picture up to its kReplyDone: up to expected
// frames of frameBytes each to takeFrame (*received counts them), its
// messages and progress to sink (name: the picture, for them). The exit
// code the host gave, or -1 when it went away.
int TakeReplies(HostProcess* host, size_t frameBytes, const FrameTaker& takeFrame,
                uint32_t expected, uint32_t* received, const std::string& name,
                const ReplySink& sink);
// Waits for a host just started to say it is up: 1 once it has; 0 when it
// ended first, its own words (a plug-in that does not load) in *said, none
// when Wine itself failed to start it.
int AwaitHostReady(HostProcess* host, std::vector<std::string>* said);
// The next reply's record; 0 when the host has gone.
int ReadReplyRecord(HostProcess* host, ReplyRecord* record);
// Exactly bytes of payload into to (nullptr: skipped); 0 when the host has gone.
int ReadPayload(HostProcess* host, void* to, size_t bytes);
// Closes its input, so that it ends, and waits for it.
void StopHost(HostProcess* host);

// Once before any host: the open-file limit checked, and wine-run --prepare,
// which makes the Wine prefix when there is none (saying so) and refuses a
// place it cannot use, unless prefixRuns (hosts of the prefix are running).
// 0 when hosts cannot run, said in one line for the whole run.
int PrepareHosts(const std::string& folder, int prefixRuns = 0);

// zpihost.exe with the options given, its output and error relayed to the
// command's own (for --query); its exit code.
int RunHostDirectly(const std::string& folder, const std::vector<std::string>& options);
