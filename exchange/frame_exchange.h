// The exchange of pictures between the charcoal command (native) and the host
// program (zpihost.exe --serve, under Wine), over the host's standard input
// and output. One host serves a whole batch: for each picture the command
// writes a PictureRecord, the picture's name and its frames; the host answers
// with replies and ends each picture with a kReplyDone. Its first reply, a
// kReplyProgress of 0, comes as soon as it has the picture's first frames
// (all of them when it holds them at once): the command then knows that Wine
// is up and the host may be ended at a stop. The host reads the rows straight
// into its buffers and sends each result frame from its buffer as soon as
// the frames it was drawn with are done, so the command reads replies while
// it sends. The command
// closes the host's input when the batch is over, and the host exits 0.
//
// Byte order is little-endian on both sides (x86); pixels are 3 bytes each,
// in the order R, G, B, rows top to bottom without padding, and the host puts
// them in its buffers in that same order and gives them back so.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "exit_codes.h"
#include "host_request.h"

// What the host takes. A direct run draws an animation's frames a few at a
// time (at most kGroupFrames, and kGroupPixels unless one frame alone is
// more), so the pixel limit is for one frame: the host then holds that
// frame's source and destination and the effect's two work buffers of the
// same size, 12 bytes a pixel, in the 4 GB of a large-address-aware 32-bit
// process. With --dialog (the plug-in lists the frames) or --frames N, every
// frame of the picture is held at once, and the limit is for all of them
// together. The frame count is bounded for the stand-in's bookkeeping, which
// grows with every buffer of a run.
constexpr uint64_t kMaxPictureSide = 65535;
constexpr uint64_t kMaxFramePixels = 200000000;
constexpr uint64_t kMaxSequencePixels = 100000000;
constexpr uint64_t kMaxHostFrames = 100000;
constexpr uint64_t kGroupPixels = 1 << 20;
constexpr uint32_t kGroupFrames = 64;

// The unit both programs size their buffers in.
constexpr size_t kMiB = size_t{1} << 20;
// What goes through a pipe at once: the pipes' size, which the command sets,
// and the most the host reads or writes in one call.
constexpr size_t kPipeBytes = kMiB;

// 1 when the host holds every frame of a picture at once: the plug-in lists
// them in the dialog, and --frames N runs them as one sequence.
inline int HoldsWholeSequence(const HostRequest& request) {
  return request.dialog || request.frameRepeats > 1;
}

// 1 when the host takes frames frames (frame runs: an animation's frames
// times --frames) of width x height; wholeSequence when they are held all at
// once. The one rule of both sides: the command asks before it decodes, the
// host before it allocates.
inline int FitsHost(uint64_t width, uint64_t height, uint64_t frames, int wholeSequence = 0) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
  if (frames < 1 || frames > kMaxHostFrames || width * height > kMaxFramePixels) return 0;
  return !wholeSequence || width * height * frames <= kMaxSequencePixels;
}

// How many of the frames still to come a direct run draws in its next
// group: those that fit kGroupPixels together (a frame alone when it does
// not), at most kGroupFrames.
inline uint64_t GroupFrames(uint64_t framePixels, uint64_t framesLeft) {
  const uint64_t fit = std::max<uint64_t>(1, kGroupPixels / std::max<uint64_t>(1, framePixels));
  return std::min<uint64_t>({fit, kGroupFrames, framesLeft});
}

// The limits in words: for the one line that refuses a picture, and for
// both programs' --help.
static_assert(kMaxPictureSide == 65535 && kMaxFramePixels == 200000000 &&
                  kMaxSequencePixels == 100000000 && kMaxHostFrames == 100000,
              "the limits' words below say these numbers");
inline const char* HostLimitsText(int wholeSequence) {
  return wholeSequence ? "at most 65535 pixels a side, 100000 frames and 100 million pixels in "
                         "all frames"
                       : "at most 65535 pixels a side, 200 million pixels a frame and "
                         "100000 frames";
}
inline constexpr char kHostLimitsHelp[] =
    "Limits: a frame may have 65535 pixels a side and 200 million pixels, a picture\n"
    "100000 frames: an animation's frames are drawn a few at a time. With --dialog or\n"
    "--frames N every frame is held at once: 100 million pixels in all frames.\n";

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

// host -> command: each reply is a ReplyRecord and `bytes` of payload. A
// serving host says kReplyReady once, before it reads a picture: a host
// that ends before it has said so (Wine failing to start, say) has taken
// no picture, and another may take its place.
enum ReplyKind : uint32_t {
  kReplyProgress = 1,  // int32: how far the picture's run is, 0..100
  kReplyOutput = 2,    // one line for standard output (no newline)
  kReplyError = 3,     // one line for standard error (no newline, no program name)
  kReplyFrame = 4,     // one result frame, width x height x 3 of the picture
  kReplyDone = 5,      // int32: the picture's ExitCode (exit_codes.h)
  kReplyReady = 6,     // no payload: the host is up, its plug-in loaded; its first reply
};

struct ReplyRecord {
  uint32_t kind;   // a ReplyKind
  uint32_t bytes;  // payload that follows
};
// A line's bytes at most (kReplyOutput, kReplyError): room for a name of
// kMaxNameBytes and a plug-in's path beside the words around them.
constexpr uint32_t kMaxLineBytes = 16384;
static_assert(sizeof(ReplyRecord) == 8, "ReplyRecord is 8 bytes");
static_assert(offsetof(ReplyRecord, bytes) == 4, "bytes at 4");
