// Host processes watched for what Wine does when its server dies (kill -9,
// the out-of-memory killer): a thread that calls the server ends, the main
// thread too, and Wine's other threads live on, holding the host's pipes,
// for ever; a thread that waits on the server (for an event, or, starting,
// for the server to take it) waits for ever on a pipe of its own. Neither
// waitpid nor a pidfd (PIDFD_THREAD too) says so, since a process ends with
// its last thread; the main thread's state in /proc does, and so does the
// host's socket to the server, hung up. A host found so is killed, its
// process group whole, so that its pipes close and the command takes it as
// a host that stopped.
#pragma once

#include <sys/types.h>

// A host just started, the leader of its own process group (or one lent to
// us, another's child).
void WatchHost(pid_t group);
// A host lent to us and given back: watched no more, and not ours to reap.
void ForgetHost(pid_t group);
// Waits for the host to end, stops watching it and reaps it: its wait
// status (-1 when it was not a child of ours).
int WaitForHost(pid_t group);
