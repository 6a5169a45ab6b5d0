// Serve mode: pictures from standard input, read a strip of rows at a time
// straight into the host's buffers and drawn a group of frames at a time
// (all at once with --dialog or --frames N); each group's results sent from
// the destination buffers through the reply channel (reply_channel.cpp).
#include "serve.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "effect_run.h"
#include "frame_exchange.h"
#include "image_io.h"
#include "messages.h"
#include "reply_channel.h"
#include "standin_controls.h"

namespace {

enum ReadResult { kReadAll, kReadNothing, kReadPart };

ReadResult ReadAll(HANDLE handle, void* data, size_t size) {
  uint8_t* at = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    const size_t left = size - done;
    if (!ReadFile(handle, at + done, static_cast<DWORD>(std::min(left, kPipeBytes)), &got,
                  nullptr) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done == size ? kReadAll : done == 0 ? kReadNothing : kReadPart;
}

// The bytes of rows the host moves through at a time, between the pipe and
// its buffers: the only copy of a frame outside them, a pipe-full.
const size_t kStripBytes = kPipeBytes;

// A frame's rows a strip at a time, from the pipe into a buffer (no buffer:
// read and dropped) or from a buffer to the pipe.
struct Strips {
  int32_t width, height;
  size_t rowBytes;
  int32_t rowsAtOnce;
  std::vector<uint8_t> strip;
};

void StartStrips(Strips* strips, int32_t width, int32_t height) {
  strips->width = width;
  strips->height = height;
  strips->rowBytes = static_cast<size_t>(width) * 3;
  strips->rowsAtOnce = static_cast<int32_t>(std::max<size_t>(1, kStripBytes / strips->rowBytes));
  strips->rowsAtOnce = std::min(strips->rowsAtOnce, height);
  strips->strip.resize(strips->rowBytes * strips->rowsAtOnce);
}

int ReadFrameRows(HANDLE input, Strips* strips, BufferHandle handle) {
  for (int32_t y = 0; y < strips->height; y += strips->rowsAtOnce) {
    const int32_t rows = std::min(strips->rowsAtOnce, strips->height - y);
    if (ReadAll(input, strips->strip.data(), strips->rowBytes * rows) != kReadAll) return 0;
    for (int32_t r = 0; handle != 0 && r < rows; r++) {
      if (!z32tWriteRow(handle, y + r, &strips->strip[strips->rowBytes * r])) return 0;
    }
  }
  return 1;
}

void SendFrameRows(Strips* strips, BufferHandle handle) {
  BeginReply(kReplyFrame, strips->rowBytes * strips->height);
  for (int32_t y = 0; !RepliesBroken() && y < strips->height; y += strips->rowsAtOnce) {
    const int32_t rows = std::min(strips->rowsAtOnce, strips->height - y);
    for (int32_t r = 0; r < rows; r++)
      z32tReadRow(handle, y + r, &strips->strip[strips->rowBytes * r]);
    ReplyBytes(strips->strip.data(), strips->rowBytes * rows);
  }
  EndReply();
}

// The picture's frames, all at once or a group at a time, and where the
// group being drawn lies among them, for the progress of the whole picture.
struct PictureRun {
  uint32_t frames;        // frame count of the picture
  uint32_t first, count;  // the group being drawn
};
PictureRun currentRun = {};

void SendPictureProgress(int percent) {
  const PictureRun& run = currentRun;
  const uint64_t done = static_cast<uint64_t>(run.first) * 100 + uint64_t(percent) * run.count;
  SendNumber(kReplyProgress, static_cast<int32_t>(done / run.frames));
}

// The frames of the next group: all at once, or as a direct run groups them.
uint32_t GroupAt(const PictureRecord& record, uint32_t first, int wholeSequence) {
  if (wholeSequence) return record.frameCount;
  return static_cast<uint32_t>(
      GroupFrames(uint64_t{record.width} * record.height, record.frameCount - first));
}

enum PictureStart { kPictureRead, kInputEnded, kStreamBroken, kStreamTooLarge };

// The next picture's record and name. The host stops at a record that is
// not one (damaged) or that asks for more than it takes, with the reason.
PictureStart ReadPictureStart(HANDLE input, int index, int wholeSequence, int32_t repeats,
                              PictureRecord* record, std::string* name, std::string* reason) {
  char text[300];
  ReadResult read = ReadAll(input, record, sizeof *record);
  if (read == kReadNothing) return kInputEnded;
  if (read == kReadAll && memcmp(record->magic, kPictureMagic, sizeof kPictureMagic) != 0) {
    snprintf(text, sizeof text, "the picture stream is damaged: picture %d has no picture record",
             index);
    return *reason = text, kStreamBroken;
  }
  if (read == kReadAll && record->nameBytes > kMaxNameBytes) {
    snprintf(text, sizeof text, "the picture stream is damaged: picture %d has a name of %u bytes",
             index, record->nameBytes);
    return *reason = text, kStreamBroken;
  }
  // Sides out of the record's range are no picture the command could send.
  if (read == kReadAll && (record->width < 1 || record->height < 1 ||
                           record->width > kMaxPictureSide || record->height > kMaxPictureSide)) {
    snprintf(text, sizeof text,
             "the picture stream is damaged: picture %d is %u x %u in %u frames, more than the "
             "host takes",
             index, record->width, record->height, record->frameCount);
    return *reason = text, kStreamBroken;
  }
  if (read == kReadAll && record->frameCount == 0) {
    snprintf(text, sizeof text, "the picture stream is damaged: picture %d is %u x %u in 0 frames",
             index, record->width, record->height);
    return *reason = text, kStreamBroken;
  }
  const uint64_t runs = static_cast<uint64_t>(record->frameCount) * repeats;
  if (read == kReadAll && !FitsHost(record->width, record->height, runs, wholeSequence)) {
    snprintf(text, sizeof text,
             "picture %d is %u x %u in %llu frames%s, more than the host takes (%s)", index,
             record->width, record->height, static_cast<unsigned long long>(runs),
             wholeSequence ? " at once" : "", HostLimitsText(wholeSequence));
    return *reason = text, kStreamTooLarge;
  }
  if (read == kReadAll) {
    name->assign(record->nameBytes, '\0');
    read = ReadAll(input, &(*name)[0], name->size());
  }
  if (read != kReadAll) {
    snprintf(text, sizeof text, "the picture stream ends inside picture %d", index);
    return *reason = text, kStreamBroken;
  }
  return kPictureRead;
}

// Draws one picture, group by group as its frames come, and sends each
// group's results; the picture's exit code, or -1 when the stream broke
// inside it (reason set). After a failed group the rest is read and dropped.
int ServePicture(HANDLE input, const LoadedEffect* effect, const HostOptions* options, int index,
                 const PictureRecord& record, const std::string& name, std::string* reason) {
  const int wholeSequence = HoldsWholeSequence(*options);
  Strips strips;
  StartStrips(&strips, record.width, record.height);
  int code = kExitOk;
  for (uint32_t first = 0; first < record.frameCount;) {
    const uint32_t count = GroupAt(record, first, wholeSequence);
    // Once a group has failed, or the command has gone, the rest of the
    // picture is read and dropped.
    FrameSet set = {};
    int made = 0;
    if (code == kExitOk && !RepliesBroken()) {
      made = MakeFrameSet(record.width, record.height, static_cast<int32_t>(count),
                          options->frameRepeats, name, &set);
      if (!made) code = kExitFailed;
    }
    int read = 1;
    for (uint32_t f = 0; read && f < count; f++) {
      read = ReadFrameRows(input, &strips, made ? set.sources[f] : 0);
    }
    if (!read) {
      if (made) EndFrameSet(options, &set, code);
      *reason = "the picture stream ends inside picture " + std::to_string(index);
      return -1;
    }
    // Said at once: the command then knows that this host is up and may be
    // ended, and a host whose command has gone runs nothing (a dialog no one
    // would answer, say).
    if (first == 0) SendNumber(kReplyProgress, 0);
    if (made) {
      currentRun = {record.frameCount, first, count};
      if (!RepliesBroken()) code = RunEffectOnSet(effect, options, name, SendPictureProgress, &set);
      DrainCaptures();
      for (size_t i = 0; code == kExitOk && i < set.frameSources.size(); i++) {
        SendFrameRows(&strips, FrameResult(&set, i));
      }
      code = EndFrameSet(options, &set, code);
    }
    first += count;
  }
  return code;
}

}  // namespace

int RunServe(const HostOptions* options) {
  if (!StartReplies()) {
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
  SendReply(kReplyReady, nullptr, 0);
  const int wholeSequence = HoldsWholeSequence(*options);
  int status = kExitOk;
  for (int index = 1; !RepliesBroken(); index++) {
    PictureRecord record;
    std::string name, reason;
    int code;
    const PictureStart start = ReadPictureStart(input, index, wholeSequence, options->frameRepeats,
                                                &record, &name, &reason);
    if (start == kInputEnded) break;
    if (start == kPictureRead) {
      if (name.empty()) name = "picture " + std::to_string(index);
      try {
        code = ServePicture(input, &effect, options, index, record, name, &reason);
      } catch (const std::bad_alloc&) {
        reason = name + ": out of memory";
        code = -1;
      }
    }
    if (start != kPictureRead || code < 0) {
      PrintError("%s", reason.c_str());
      status = start == kStreamTooLarge ? kExitTooLarge : kExitFailed;
      break;
    }
    DrainCaptures();
    SendNumber(kReplyDone, code);
  }
  UnloadEffect(&effect);
  DrainCaptures();
  return RepliesBroken() ? kExitFailed : status;
}
