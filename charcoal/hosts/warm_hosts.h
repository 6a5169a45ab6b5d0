// Hosts kept warm for a user between runs, as ssh-agent keeps keys: a
// service of this program's own (charcoal started with kWarmServiceWord),
// started by the first run that wants a host and ended once its hosts have
// been idle for the warm time ($CHARCOAL_WARM_SECONDS, 30 unless set; 0:
// none is kept). It listens on a socket in a folder of the user's own with
// mode 700 ($XDG_RUNTIME_DIR/charcoal, else /tmp/charcoal-UID), takes only
// connections of its own user (SO_PEERCRED), and lends each run host
// programs: their pipes, passed over the socket, which the run uses as its
// own and gives back at its end. A host not given back clean (the run
// died, was cancelled, or the host failed it) is ended. One service serves
// one host side: its socket is named by the host files (their place, inode,
// size and time) and the Wine prefix they run in, so a rebuilt or moved host
// side, or another prefix, gets a service of its own and the old one idles
// away. Hosts are lent by the options they were started with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_process.h"

// The word after the program's name that makes it the service.
inline constexpr char kWarmServiceWord[] = "--warm-host-service";

struct WarmService;

// Whether hosts are kept warm at all ($CHARCOAL_WARM_SECONDS is not 0).
int WarmHostsOn(void);
// The service for this host side, reached or (start) started; nullptr
// when warm hosts are off, or the service cannot be reached in good time
// (the run then starts hosts of its own).
std::shared_ptr<WarmService> ReachWarmService(const std::string& hostFolder, int start);
// A host lent by the service, started with these options, as a host of the
// run's own (its standard error relayed to ours); 0 when none can be had.
// *warm: it had served a run before.
int BorrowHost(WarmService* service, const std::vector<std::string>& options, HostProcess* host,
               int* warm);
// The run holds at most this many hosts, for the memory they take: the
// service then ends the idle hosts it could not borrow before it lends.
void HoldWarmHostsTo(WarmService* service, size_t most);
// Back to the service: clean (every picture it was sent is done, and it can
// take another) or not (it is ended).
void GiveBackHost(WarmService* service, HostProcess* host, int clean);

// The warm hosts of every host side: their programs, how long they have been
// idle and the runs they served, one line each (--hosts); or all of them
// ended now (--end-hosts). The exit code.
int ListWarmHosts(void);
int EndWarmHosts(void);

// The service itself (argv after kWarmServiceWord: the socket, the host
// folder); returns when its hosts have been idle for the warm time.
int RunWarmService(int argc, char** argv);
