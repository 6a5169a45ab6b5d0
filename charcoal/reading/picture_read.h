// A picture file read with libvips as the host takes it: every frame upright
// (EXIF orientation applied), 8-bit sRGB, R G B bytes, rows top to bottom,
// frames one after another, decoded as they are sent; alpha apart, 8-bit,
// one byte a pixel; and what the output keeps of the file: profile, EXIF,
// XMP, IPTC, resolution, delays and loop count.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paper.h"

// A copy of the bytes: some loaders (HEIF) free theirs with the input image.
struct MetadataField {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct PendingPixels;

struct PictureFile {
  uint32_t width = 0, height = 0;  // of one frame
  uint32_t frameCount = 0;
  std::shared_ptr<PendingPixels> pending;  // how they are decoded, by SendPixels
  int onPaper = 0;                         // alpha laid on paper as the pixels go, and dropped
  PaperColour paper;
  int withAlpha = 0;                   // some pixel shows through: alpha is wanted
  std::vector<uint8_t> alpha;          // empty, or frameCount x height x width (taken
                                       // there as the pixels are sent when pending)
  std::vector<int> delays;             // milliseconds a frame; empty when the file had none
  int loop = -1;                       // the loop count (0 for ever), -1 when the file had none
  double xres = 0, yres = 0;           // pixels a millimetre, 0 when unknown
  std::vector<uint8_t> colourProfile;  // the file's RGB profile, the pixels converted from it
  std::vector<MetadataField> fields;   // EXIF (orientation 1), XMP, IPTC
  PictureFile() = default;
  PictureFile(PictureFile&&) = default;
  PictureFile& operator=(PictureFile&&) = default;
};

// libvips started, with its loaders for untrusted files blocked but for
// PNM, JPEG XL and ImageMagick (let through for BMP alone). 0 with a reason
// when it cannot start.
int StartPictureLibrary(const char* programPath, std::string* reason);
// libvips' modules, which it would load at its start, loaded at the first
// call: the formats only they read or write (HEIF, JPEG XL, BMP through
// ImageMagick) are known from then on. For path: only when libvips' own
// loaders know no format for the regular file there ("-", standard input:
// always).
void LoadFormatModules(void);
void LoadFormatModulesFor(const std::string& path);

// The picture at path ("-": standard input, read whole first, up to the
// limit of picture_limits.h), in parts: one, unless its pages differ in size
// (or in alpha or colour profile), then one part for each run of pages
// alike. The file is opened once and read as named, by its content; it
// stays open until its pixels are sent. 0 with the reason in the user's
// terms, one line, when it cannot be read, the host could not take it, it
// asks for more than the limits, or libvips would leave part of it out.
int ReadPictureFile(const std::string& path, std::vector<PictureFile>* parts, std::string* reason);

// A picture's size and how many frames or pages it holds, by its headers
// alone and the same checks as reading (its outputs are numbered by them);
// 0 x 0 in 1 frame when it cannot tell (reading it then says why).
struct PictureExtent {
  uint64_t width = 0, height = 0;  // of its first frame
  uint32_t frames = 1;
};
PictureExtent PeekPicture(const std::string& path);

// The same as ReadPictureFile for a picture already in memory, as standard
// input is read; bytes are read where they are, when the pixels are sent.
int ReadPictureBytes(const std::vector<uint8_t>& bytes, std::vector<PictureFile>* parts,
                     std::string* reason);

// Every frame's colour bytes, in order, to send (its 0 stops them), decoded
// now strip by strip on this thread (alpha then into alpha; a GIF's frames
// composed, a TIFF's pages opened, one at a time), laid on paper when
// onPaper. 1 when all went; -1 when send stopped them; 0 with the reason in
// the user's terms when decoding failed or would leave part of the picture
// out (the rest is then not sent). Once, for each part.
int SendPixels(PictureFile* picture, const std::function<int(const uint8_t*, size_t)>& send,
               std::string* reason);

// The first line of libvips' error text, cleared, in the user's terms.
std::string TakeLibraryError(void);
