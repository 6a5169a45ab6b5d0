// The command's reading path under libFuzzer: any bytes, read as standard
// input is, give either a picture the host can take, whole (in one part or
// more), or a reason in one line. Anything else (a sanitizer's report, a
// hang) is a finding.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "picture_read.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "picture_fuzz: %s: %s\n", what, detail.c_str());
  abort();
}

// What a successful read promises: a size, every frame's pixels, alpha for
// all of them or none, and the metadata it kept.
void CheckPicture(const PictureFile& picture) {
  if (picture.width == 0 || picture.height == 0 || picture.frameCount == 0 || !picture.rgb) {
    Fail("read a picture of nothing", std::to_string(picture.width) + " x " +
                                          std::to_string(picture.height) + " in " +
                                          std::to_string(picture.frameCount) + " frames");
  }
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height * picture.frameCount;
  if (!picture.alpha.empty() && picture.alpha.size() != pixels) {
    Fail("alpha for part of the picture", std::to_string(picture.alpha.size()));
  }
  // The last byte of each buffer is there (ASan knows their ends), and so is
  // what the output keeps of the file (the HEIF loader frees its EXIF with
  // the image, which is gone by now).
  volatile uint8_t seen = picture.rgb[pixels * 3 - 1];
  if (!picture.alpha.empty()) seen = picture.alpha.back();
  for (const MetadataField& field : picture.fields) {
    for (uint8_t byte : field.bytes) seen = seen ^ byte;
  }
  (void)seen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  std::string reason;
  if (!StartPictureLibrary((*argv)[0], &reason)) Fail("cannot start", reason);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<PictureFile> parts;
  std::string reason;
  if (ReadPictureBytes(std::vector<uint8_t>(data, data + size), &parts, &reason)) {
    if (parts.empty()) Fail("read no part", "");
    for (const PictureFile& picture : parts) CheckPicture(picture);
  } else if (reason.empty() || reason.find('\n') != std::string::npos) {
    Fail("a refusal not in one line", "'" + reason + "'");
  }
  return 0;
}
