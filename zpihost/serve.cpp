// Serve mode. Standard output carries only reply records: the host's own
// lines become replies through the message sink, and whatever the stand-ins
// or the plug-in print on the C runtime's stdout or stderr is caught in a
// pipe each and forwarded line by line, by a thread per pipe. Before each of
// the host's replies the pipes are drained up to that point (a marker line
// through each), so that the lines keep the order in which they were made.
#include "serve.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "effect_run.h"
#include "frame_exchange.h"
#include "image_io.h"
#include "messages.h"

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

const DWORD kChunk = 1u << 20;

int WriteAll(HANDLE handle, const void* data, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, at, size < kChunk ? static_cast<DWORD>(size) : kChunk, &written,
                   nullptr) ||
        written == 0) {
      return 0;
    }
    at += written;
    size -= written;
  }
  return 1;
}

enum ReadResult { kReadAll, kReadNothing, kReadPart };

ReadResult ReadAll(HANDLE handle, void* data, size_t size) {
  uint8_t* at = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    const size_t left = size - done;
    if (!ReadFile(handle, at + done, left < kChunk ? static_cast<DWORD>(left) : kChunk, &got,
                  nullptr) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done == size ? kReadAll : done == 0 ? kReadNothing : kReadPart;
}

void SendReply(uint32_t kind, const void* payload, size_t bytes) {
  EnterCriticalSection(&replyLock);
  ReplyRecord record = {kind, static_cast<uint32_t>(bytes)};
  if (!repliesBroken) {
    repliesBroken =
        !WriteAll(replyOutput, &record, sizeof record) || !WriteAll(replyOutput, payload, bytes);
  }
  LeaveCriticalSection(&replyLock);
}

void SendNumber(uint32_t kind, int32_t value) { SendReply(kind, &value, sizeof value); }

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
        SendReply(capture->kind, line.data(), line.size());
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

// Everything printed so far by anyone forwarded before what comes next.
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
  SendReply(isError ? kReplyError : kReplyOutput, line, strlen(line));
}

void SendProgress(int percent) { SendNumber(kReplyProgress, percent); }

// The replies keep the real standard output; stdout and stderr of the C
// runtime are caught from now on. 0 when that cannot be set up.
int StartServing(void) {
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

// 1 with the next picture read, 0 at the end of the input, -1 with a reason
// when the stream breaks off or holds no picture record.
int ReadPicture(HANDLE input, int index, std::string* name, std::vector<Picture>* frames,
                std::string* reason) {
  char text[200];
  PictureRecord record;
  ReadResult read = ReadAll(input, &record, sizeof record);
  if (read == kReadNothing) return 0;
  if (read == kReadAll && memcmp(record.magic, kPictureMagic, sizeof kPictureMagic) != 0) {
    snprintf(text, sizeof text, "the picture stream is damaged: picture %d has no picture record",
             index);
    return *reason = text, -1;
  }
  if (read == kReadAll && record.nameBytes > kMaxNameBytes) {
    snprintf(text, sizeof text, "the picture stream is damaged: picture %d has a name of %u bytes",
             index, record.nameBytes);
    return *reason = text, -1;
  }
  if (read == kReadAll && !FitsHost(record.width, record.height, record.frameCount)) {
    snprintf(text, sizeof text,
             "the picture stream is damaged: picture %d is %u x %u in %u frames, more than the "
             "host takes",
             index, record.width, record.height, record.frameCount);
    return *reason = text, -1;
  }
  if (read == kReadAll) {
    name->assign(record.nameBytes, '\0');
    read = ReadAll(input, &(*name)[0], name->size());
  }
  const size_t frameBytes = static_cast<size_t>(record.width) * record.height * 3;
  frames->clear();
  for (uint32_t f = 0; read == kReadAll && f < record.frameCount; f++) {
    frames->push_back(Picture{static_cast<int32_t>(record.width),
                              static_cast<int32_t>(record.height),
                              std::vector<uint8_t>(frameBytes),
                              {}});
    read = ReadAll(input, frames->back().pixels.data(), frameBytes);
  }
  if (read != kReadAll) {
    snprintf(text, sizeof text, "the picture stream ends inside picture %d", index);
    return *reason = text, -1;
  }
  return 1;
}

}  // namespace

int RunServe(const HostOptions* options) {
  if (!StartServing()) {
    PrintError("--serve: cannot set up standard input and output");
    return kExitFailed;
  }
  SetMessageSink(SendMessageLine);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  LoadedEffect effect;
  if (!LoadEffect(options, &effect)) {
    DrainCaptures();
    return kExitFailed;
  }
  int status = kExitOk;
  for (int index = 1; !repliesBroken; index++) {
    std::string name, reason;
    std::vector<Picture> frames, results;
    int got;
    try {
      got = ReadPicture(input, index, &name, &frames, &reason);
    } catch (const std::bad_alloc&) {
      got = -1;
      reason = "picture " + std::to_string(index) + ": out of memory";
    }
    if (got == 0) break;
    if (got < 0) {
      PrintError("%s", reason.c_str());
      status = kExitFailed;
      break;
    }
    if (name.empty()) name = "picture " + std::to_string(index);
    // Said at once: the command then knows that this host is up and may be
    // ended, and a host whose command has gone runs nothing (a dialog no one
    // would answer, say).
    SendProgress(0);
    if (repliesBroken) break;
    int code;
    try {
      code = RunEffectOnFrames(&effect, options, frames, name, SendProgress, &results);
    } catch (const std::bad_alloc&) {
      PrintError("%s: out of memory", name.c_str());
      code = kExitFailed;
    }
    std::vector<Picture>().swap(frames);  // freed before the results go
    DrainCaptures();
    for (const Picture& result : results) {
      SendReply(kReplyFrame, result.pixels.data(), result.pixels.size());
    }
    SendNumber(kReplyDone, code);
  }
  UnloadEffect(&effect);
  DrainCaptures();
  return repliesBroken ? kExitFailed : status;
}
