// The formats written here, one row each: what the format holds decides what
// an output keeps (all frames or one file a frame, alpha or not) and which
// of libvips' savers writes it. Reading takes whatever libvips' trusted
// loaders (and ImageMagick for BMP alone) recognise, by content.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct OutputFormat {
  const char* extensions;  // space-separated, the first is the one --format names
  const char* saver;       // libvips' saver nickname, for --help
  int holdsFrames;         // an animation or a multi-page file
  int holdsAlpha;
  int takesQuality;  // libvips' Q
  uint32_t maxSide;  // the most pixels a side the format holds; 0: no limit of its own
};

// The row for a file name by its extension (case-insensitive), or nullptr.
const OutputFormat* OutputFormatOfPath(const std::string& path);
// The row --format EXT names, or nullptr.
const OutputFormat* OutputFormatNamed(const std::string& extension);
// The first extension of a row, with its dot (".png").
std::string ExtensionOf(const OutputFormat* format);
// "png, jpg, ..." for messages: every format libvips here can write.
std::string WritableFormatList(void);
// The rows whose saver this libvips has.
std::vector<const OutputFormat*> WritableFormats(void);
// Extensions of the files a folder given as input stands for (lower case, with dot).
int IsPictureExtension(const std::string& path);
