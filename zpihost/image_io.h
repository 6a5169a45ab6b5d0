// Pictures in and out: 8-bit RGB for the effect (three bytes a pixel in the
// order R, G, B, rows top to bottom, no padding), with the alpha channel,
// the animation and the metadata of the file kept beside it so that the
// output carries them where its format can.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Picture {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;  // width x height x 3 bytes
  std::vector<uint8_t> alpha;   // width x height bytes; empty when opaque
};

// Where a GIF frame's patch lies on the screen and how it is shown.
struct FramePlacement {
  int32_t left, top, width, height;
  int32_t delayCs;   // hundredths of a second
  int32_t disposal;  // 0..3 as in the file
};

enum ImageFormat : int32_t {
  kFormatNone = 0,  // an extension this program does not write
  kFormatPng,
  kFormatJpeg,
  kFormatBmp,
  kFormatTiff,
  kFormatGif,
};

// A file's frames (whole pictures, upright) and what the output keeps.
struct PictureFile {
  ImageFormat format;
  std::vector<Picture> frames;
  std::vector<FramePlacement> placements;  // one per frame for a GIF; else empty
  int32_t loopCount;                       // GIF: -1 without a loop extension, 0 forever
  double dpiX, dpiY;                       // 0 when the file gives none
  std::vector<uint8_t> iccProfile;         // empty when the file has none
  int32_t orientation;                     // EXIF orientation found (1 upright); applied
  int32_t tiffCompression;                 // a TIFF's compression tag (1 none); 0 for others
};

struct EncodeOptions {
  int32_t jpegQuality;  // 1..100
};

// kMaxPicturePixels and kMaxPictureSide, the largest picture the host takes.
#include "frame_exchange.h"

// 1 when a width x height picture (frames of them, for an animation) fits.
int PictureFits(uint64_t width, uint64_t height, uint64_t frames);

// The extensions accepted for output, for messages.
extern const char kOutputExtensions[];

// The format named by the extension of path (letter case ignored).
ImageFormat ImageFormatOfPath(const std::wstring& path);
// The usual extension of a format, with its dot.
const wchar_t* ExtensionOfFormat(ImageFormat format);
// 1 when one file of this format can hold a sequence of frames.
int ImageFormatHoldsFrames(ImageFormat format);

// COM and the imaging factory, once per program. 0 and a reason on failure.
int StartImageIo(std::string* error);
void StopImageIo(void);

// Every frame of the file at path; an animated GIF's frames come composed
// onto its logical screen as a viewer shows them, transparent where nothing
// was drawn. 0 and a reason (without the path) on failure.
int ReadPictureFile(const std::wstring& path, PictureFile* file, std::string* reason);

// The file's bytes in the given format: all frames for a format that holds
// frames, else the first. 0 and a reason on failure.
int EncodePictureFile(ImageFormat format, const PictureFile& file, const EncodeOptions& options,
                      std::vector<uint8_t>* bytes, std::string* reason);

// The size a PNG or BMP header declares, so that a picture too large to
// hold is refused before the platform decoder allocates for it. 0 for
// other formats or a header too short.
int FindDeclaredSize(const std::vector<uint8_t>& bytes, uint64_t* width, uint64_t* height);
// Apply an EXIF orientation (2..8) to a picture, giving it upright.
void OrientPicture(Picture* picture, int32_t orientation);
// The EXIF orientation (1..8) and a TIFF's compression tag from a file's
// bytes; 1 and 0 when absent or unreadable.
int32_t FindExifOrientation(const std::vector<uint8_t>& bytes, ImageFormat format);
int32_t FindTiffCompression(const std::vector<uint8_t>& bytes);
// A JPEG's colour profile from its APP2 segments (Wine's JPEG decoder gives
// none); empty when absent or incomplete.
std::vector<uint8_t> FindJpegProfile(const std::vector<uint8_t>& bytes);
// A GIF's loop count from its NETSCAPE2.0 block; -1 when it has none.
int32_t FindGifLoopCount(const std::vector<uint8_t>& bytes);

// Row y of a picture as BGR (3 bytes a pixel) or BGRA (4; alpha 255 where
// the picture has none), as the BMP and WIC writers take it.
void PutBgrRow(const Picture& picture, int32_t y, int bytesPerPixel, uint8_t* row);

// The BMP file of the first frame: 24-bit, or 32-bit with alpha.
void EncodeBmp(const PictureFile& file, std::vector<uint8_t>* bytes);

// The JPEG file of the first frame at quality 1..100, 4:4:4, with JFIF
// resolution and the colour profile.
void EncodeJpeg(const PictureFile& file, int quality, std::vector<uint8_t>* bytes);

// The TIFF file of all frames, in the input's compression where it is
// none, LZW or PackBits, else LZW; with resolution and profile.
void EncodeTiff(const PictureFile& file, std::vector<uint8_t>* bytes);

// The GIF file of a sequence of whole frames: each frame only as large as
// what changed, with the delays, disposals and loop count of the input.
int EncodeGif(const PictureFile& file, std::vector<uint8_t>* bytes, std::string* reason);
