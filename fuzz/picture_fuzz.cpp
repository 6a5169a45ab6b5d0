// The command's reading path under libFuzzer: any bytes, read as standard
// input is and sent as to the host, give either a picture the host can
// take, whole (in one part or more) and within the limits of what its bytes
// may ask for, or a reason in one line. Anything else (a sanitizer's
// report, a hang) is a finding.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "picture_limits.h"
#include "picture_read.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "picture_fuzz: %s: %s\n", what, detail.c_str());
  abort();
}

// Pictures of more pixels than this in all frames are read (headers,
// counts, refusals) but not decoded: the command then holds their alpha
// and its results whole, more than the fuzzer's memory limit allows under
// AddressSanitizer. Memory for big pictures is measured apart.
const uint64_t kDecodedPixels = uint64_t{64} << 20;

// What a successful read promises: a size, every frame's pixels as they
// are sent, alpha for all of them or none, and the metadata it kept.
void CheckPicture(PictureFile* picture) {
  if (picture->width == 0 || picture->height == 0 || picture->frameCount == 0 ||
      !picture->pending) {
    Fail("read a picture of nothing", std::to_string(picture->width) + " x " +
                                          std::to_string(picture->height) + " in " +
                                          std::to_string(picture->frameCount) + " frames");
  }
  const uint64_t pixels =
      static_cast<uint64_t>(picture->width) * picture->height * picture->frameCount;
  if (pixels > kDecodedPixels) return;
  uint64_t sent = 0;
  volatile uint8_t seen = 0;
  std::string reason;
  const int done = SendPixels(
      picture,
      [&](const uint8_t* bytes, size_t count) {
        // The last byte of each slice is there (ASan knows buffers' ends).
        if (count > 0) seen = seen ^ bytes[count - 1];
        sent += count;
        return 1;
      },
      &reason);
  if (done == 1 && sent != pixels * 3) {
    Fail("sent a part of the pixels", std::to_string(sent) + " of " + std::to_string(pixels * 3));
  }
  if (done == 0 && (reason.empty() || reason.find('\n') != std::string::npos)) {
    Fail("a refusal not in one line", "'" + reason + "'");
  }
  if (done == 1 && !picture->alpha.empty() && picture->alpha.size() != pixels) {
    Fail("alpha for part of the picture", std::to_string(picture->alpha.size()));
  }
  if (!picture->alpha.empty()) seen = seen ^ picture->alpha.back();
  // What the output keeps of the file (the HEIF loader frees its EXIF with
  // the image, which is gone by now).
  for (const MetadataField& field : picture->fields) {
    for (uint8_t byte : field.bytes) seen = seen ^ byte;
  }
  (void)seen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  std::string reason;
  if (!StartPictureLibrary((*argv)[0], &reason)) Fail("cannot start", reason);
  // Every format the command reads, as standard input is read.
  LoadFormatModules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::vector<PictureFile> parts;
  std::string reason;
  if (ReadPictureBytes(bytes, &parts, &reason)) {
    if (parts.empty()) Fail("read no part", "");
    // Checked before any part is sent: its pixels would be decoded by then.
    uint64_t pixels = 0;
    for (const PictureFile& picture : parts) {
      pixels += static_cast<uint64_t>(picture.width) * picture.height * picture.frameCount;
    }
    if (pixels > kMaxPicturePixels || pixels > size * kMaxPixelsPerByte) {
      Fail("read more pixels than its bytes may ask for",
           std::to_string(pixels) + " from " + std::to_string(size) + " bytes");
    }
    for (PictureFile& picture : parts) CheckPicture(&picture);
  } else if (reason.empty() || reason.find('\n') != std::string::npos) {
    Fail("a refusal not in one line", "'" + reason + "'");
  }
  return 0;
}
