// A picture file read with libvips as the host takes it: every frame upright
// (EXIF orientation applied), 8-bit sRGB, R G B bytes, rows top to bottom,
// frames one after another; alpha apart, 8-bit, one byte a pixel; and what
// the output keeps of the file: profile, EXIF, XMP, IPTC, resolution,
// delays and loop count.
#pragma once

#include <glib-object.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct MetadataField {
  std::string name;
  GValue value;  // a copy, released by PictureFile
};

struct PictureFile {
  uint32_t width = 0, height = 0;  // of one frame
  uint32_t frameCount = 0;
  std::unique_ptr<uint8_t[]> rgb;      // frameCount x height x width x 3
  std::vector<uint8_t> alpha;          // empty, or frameCount x height x width
  std::vector<int> delays;             // milliseconds a frame; empty when the file had none
  int loop = -1;                       // the loop count (0 for ever), -1 when the file had none
  double xres = 0, yres = 0;           // pixels a millimetre, 0 when unknown
  std::vector<uint8_t> colourProfile;  // the file's RGB profile, the pixels converted from it
  std::vector<MetadataField> fields;   // EXIF (orientation 1), XMP, IPTC
  PictureFile() = default;
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
  ~PictureFile();
};

// libvips started, with its loaders for untrusted files blocked (ImageMagick
// let through for BMP alone). 0 with a reason when it cannot start.
int StartPictureLibrary(const char* programPath, std::string* reason);

// The picture at path ("-": standard input, read whole first). 0 with the
// reason in the user's terms, one line, when it cannot be read or the host
// could not take it.
int ReadPictureFile(const std::string& path, PictureFile* picture, std::string* reason);

// The same for a picture already in memory, as standard input is read.
int ReadPictureBytes(const std::vector<uint8_t>& bytes, PictureFile* picture, std::string* reason);

// The first line of libvips' error text, cleared, in the user's terms.
std::string TakeLibraryError(void);
