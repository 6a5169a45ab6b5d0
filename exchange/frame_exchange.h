// The exchange of pictures between the charcoal command (native) and the host
// program (zpihost.exe --serve, under Wine), over the host's standard input
// and output. One host serves a whole batch: for each picture the command
// writes a PictureRecord, the picture's name and its frames; the host answers
// with replies and ends each picture with a kReplyDone. Its first reply, a
// kReplyProgress of 0, comes as soon as it has the whole picture: the command
// then knows that Wine is up and the host may be ended at a stop. The command
// closes the host's input when the batch is over, and the host exits 0.
//
// Byte order is little-endian on both sides (x86); pixels are 3 bytes each,
// in the order R, G, B, rows top to bottom without padding, and the host puts
// them in its buffers in that same order and gives them back so.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "exit_codes.h"

// The largest picture the host takes: each of its buffers must stay well
// inside what a 32-bit process can hold beside the effect's own buffers.
constexpr uint64_t kMaxPicturePixels = 50000000;
constexpr uint64_t kMaxPictureSide = 65535;

// 1 when the host takes frames frames of width x height. The host holds
// every frame of a sequence at once, a source buffer and a result each, so
// the frames of a sequence share the budget of one picture: counting them
// twice over would let in a sequence whose buffers do not fit. Both sides
// ask this: the command before it decodes, the host before it allocates.
inline int FitsHost(uint64_t width, uint64_t height, uint64_t frames) {
  return width >= 1 && height >= 1 && frames >= 1 && width <= kMaxPictureSide &&
         height <= kMaxPictureSide && width * height * frames <= kMaxPicturePixels;
}

// command -> host: one picture. Followed by nameBytes of its name (UTF-8,
// for messages; no terminator) and frameCount frames of width x height x 3.
struct PictureRecord {
  char magic[4];        // kPictureMagic
  uint32_t width;       // 1..kMaxPictureSide
  uint32_t height;      // 1..kMaxPictureSide
  uint32_t frameCount;  // 1 or more, all frames of the same size
  uint32_t nameBytes;   // at most kMaxNameBytes
};
static_assert(sizeof(PictureRecord) == 20, "PictureRecord is 20 bytes");
static_assert(offsetof(PictureRecord, width) == 4, "width at 4");
static_assert(offsetof(PictureRecord, height) == 8, "height at 8");
static_assert(offsetof(PictureRecord, frameCount) == 12, "frameCount at 12");
static_assert(offsetof(PictureRecord, nameBytes) == 16, "nameBytes at 16");

constexpr char kPictureMagic[4] = {'Z', 'P', 'I', 'C'};
constexpr uint32_t kMaxNameBytes = 4096;

// host -> command: each reply is a ReplyRecord and `bytes` of payload.
enum ReplyKind : uint32_t {
  kReplyProgress = 1,  // int32: how far the picture's run is, 0..100
  kReplyOutput = 2,    // one line for standard output (no newline)
  kReplyError = 3,     // one line for standard error (no newline, no program name)
  kReplyFrame = 4,     // one result frame, width x height x 3 of the picture
  kReplyDone = 5,      // int32: the picture's ExitCode (exit_codes.h)
};

struct ReplyRecord {
  uint32_t kind;   // a ReplyKind
  uint32_t bytes;  // payload that follows
};
static_assert(sizeof(ReplyRecord) == 8, "ReplyRecord is 8 bytes");
static_assert(offsetof(ReplyRecord, bytes) == 4, "bytes at 4");
