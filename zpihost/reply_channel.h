// Serve mode's standard output: reply records only (frame_exchange.h), from
// any thread, with the C runtime's own stdout and stderr caught and sent as
// line replies in the order they were printed.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// The replies keep the real standard output; stdout and stderr of the C
// runtime are caught from now on. 0 when that cannot be set up.
int StartReplies(void);
// 1 once the command has stopped reading: nothing more goes out.
int RepliesBroken(void);
void SendReply(uint32_t kind, const void* payload, size_t bytes);
void SendNumber(uint32_t kind, int32_t value);
// One reply written in pieces (a frame a strip at a time): its record, then
// bytes in all through ReplyBytes, then EndReply; no other reply between.
void BeginReply(uint32_t kind, size_t bytes);
void ReplyBytes(const void* data, size_t bytes);
void EndReply(void);
// Everything printed so far by anyone forwarded before what comes next.
void DrainCaptures(void);
// The message sink: one line as an output or error reply.
void SendMessageLine(int isError, const char* line);
