// Pictures in and out through the Windows Imaging Component, as 8-bit RGB:
// three bytes a pixel in the order R, G, B, rows top to bottom, no padding.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Picture {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;  // width x height x 3 bytes
};

enum ImageFormat : int32_t {
  kFormatNone = 0,  // an extension this program does not write
  kFormatPng,
  kFormatJpeg,
  kFormatBmp,
  kFormatTiff,
  kFormatGif,
};

// The extensions accepted for output, for messages.
extern const char kOutputExtensions[];

// The format named by the extension of path (letter case ignored).
ImageFormat ImageFormatOfPath(const char* path);
// 1 when one file of this format can hold a sequence of frames.
int ImageFormatHoldsFrames(ImageFormat format);

// COM and the imaging factory, once per program. 0 and a reason on failure.
int StartImageIo(char* error, int errorSize);
void StopImageIo(void);

// Every frame of the file at path; an animated GIF's frames come composed
// onto its logical screen as a viewer shows them. 0 and a reason on failure.
int ReadPictures(const char* path, std::vector<Picture>* frames, char* error, int errorSize);

// Writes count frames (more than one only for a format that holds frames)
// into a new temporary file in path's folder and names it in *tempPath; the
// caller renames it over path with CommitPicture or removes it with
// DiscardPicture, so that a failed run never leaves a file that looks like
// a result. 0 and a reason on failure, with nothing left on disk.
int WritePicturesToTemp(const char* path, ImageFormat format, const Picture* frames, int count,
                        std::string* tempPath, char* error, int errorSize);
// 1 when the folder path names exists, so that a run is not wasted on an
// output that cannot be written; 0 and a reason otherwise.
int CheckOutputFolder(const char* path, char* error, int errorSize);
int CommitPicture(const std::string& tempPath, const char* path, char* error, int errorSize);
void DiscardPicture(const std::string& tempPath);
