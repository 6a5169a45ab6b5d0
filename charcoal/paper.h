// Transparency onto paper: a picture with alpha going into a format without
// it is drawn as a viewer shows it on a background (--background, white by
// default), not with the colours its transparent pixels hide.
#pragma once

#include <stdint.h>

#include <string>

#include "picture_read.h"

struct PaperColour {
  uint8_t red = 255, green = 255, blue = 255;
};

// A colour by name (white, black, grey, red, ...), #RGB, #RRGGBB or R,G,B
// (0..255 each); 0 when text is none of these.
int ParsePaperColour(const std::string& text, PaperColour* colour);

// The picture's colours laid over paper by its alpha, which it then loses.
void LayOnPaper(const PaperColour& paper, PictureFile* picture);
