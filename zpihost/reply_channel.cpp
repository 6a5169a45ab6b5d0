// The reply channel of serve mode. Standard output carries only reply
// records: the host's own lines become replies through the message sink,
// and whatever the stand-ins or the plug-in print on the C runtime's stdout
// or stderr is caught in a pipe each and forwarded line by line, by a thread
// per pipe. Before each of the host's replies the pipes are drained up to
// that point (a marker line through each), so that the lines keep the order
// in which they were made.
#include "reply_channel.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "frame_exchange.h"

namespace {

HANDLE replyOutput = INVALID_HANDLE_VALUE;
CRITICAL_SECTION replyLock;
int repliesBroken = 0;  // the command stopped reading

// Caught output of the C runtime's stdout or stderr.
struct Capture {
  uint32_t kind;  // kReplyOutput or kReplyError
  HANDLE read;
  HANDLE write;   // kept for the marker
  HANDLE passed;  // set when the reader passed the marker
};
Capture captures[2] = {{kReplyOutput, nullptr, nullptr, nullptr},
                       {kReplyError, nullptr, nullptr, nullptr}};
const char kMarker[] = "\x1ezpihost drained\x1e";

int WriteAll(HANDLE handle, const void* data, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, at, static_cast<DWORD>(std::min(size, kPipeBytes)), &written, nullptr) ||
        written == 0) {
      return 0;
    }
    at += written;
    size -= written;
  }
  return 1;
}

DWORD WINAPI ForwardLines(void* context) {
  Capture* capture = static_cast<Capture*>(context);
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(capture->read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    size_t start = 0, end;
    while ((end = pending.find('\n', start)) != std::string::npos) {
      std::string line = pending.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == kMarker) {
        SetEvent(capture->passed);
      } else if (!line.empty()) {
        SendReply(capture->kind, line.data(), std::min<size_t>(line.size(), kMaxLineBytes));
      }
    }
    pending.erase(0, start);
  }
  return 0;
}

// Points C runtime descriptor fd (and the standard handle) at the capture's pipe.
int StartCapture(Capture* capture, int fd, DWORD standardHandle) {
  HANDLE runtimeEnd = nullptr;
  capture->passed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (capture->passed == nullptr ||
      !CreatePipe(&capture->read, &capture->write, nullptr, 1 << 16) ||
      !DuplicateHandle(GetCurrentProcess(), capture->write, GetCurrentProcess(), &runtimeEnd, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return 0;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(runtimeEnd), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) return 0;
  int moved = _dup2(descriptor, fd) == 0;
  _close(descriptor);
  if (!moved) return 0;
  SetStdHandle(standardHandle, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  HANDLE thread = CreateThread(nullptr, 0, ForwardLines, capture, 0, nullptr);
  if (thread == nullptr) return 0;
  CloseHandle(thread);
  return 1;
}

void WriteLocked(const void* data, size_t bytes) {
  if (!repliesBroken) repliesBroken = !WriteAll(replyOutput, data, bytes);
}

}  // namespace

int RepliesBroken(void) { return repliesBroken; }

void SendReply(uint32_t kind, const void* payload, size_t bytes) {
  BeginReply(kind, bytes);
  ReplyBytes(payload, bytes);
  EndReply();
}

void SendNumber(uint32_t kind, int32_t value) { SendReply(kind, &value, sizeof value); }

void BeginReply(uint32_t kind, size_t bytes) {
  EnterCriticalSection(&replyLock);
  ReplyRecord record = {kind, static_cast<uint32_t>(bytes)};
  WriteLocked(&record, sizeof record);
}

void ReplyBytes(const void* data, size_t bytes) { WriteLocked(data, bytes); }

void EndReply(void) { LeaveCriticalSection(&replyLock); }

void DrainCaptures(void) {
  fflush(stdout);
  fflush(stderr);
  for (Capture& capture : captures) {
    if (capture.write == nullptr) continue;
    char line[sizeof kMarker + 1];
    memcpy(line, kMarker, sizeof kMarker - 1);
    line[sizeof kMarker - 1] = '\n';
    if (WriteAll(capture.write, line, sizeof kMarker)) {
      WaitForSingleObject(capture.passed, INFINITE);
    }
  }
}

void SendMessageLine(int isError, const char* line) {
  DrainCaptures();
  SendReply(isError ? kReplyError : kReplyOutput, line,
            std::min<size_t>(strlen(line), kMaxLineBytes));
}

int StartReplies(void) {
  InitializeCriticalSection(&replyLock);
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                       &replyOutput, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return 0;
  }
  fflush(stdout);
  fflush(stderr);
  return StartCapture(&captures[0], 1, STD_OUTPUT_HANDLE) &&
         StartCapture(&captures[1], 2, STD_ERROR_HANDLE);
}
