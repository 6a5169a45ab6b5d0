// Transparency onto paper: a picture with alpha going into a format without
// it is drawn as a viewer shows it on a background (--background, white by
// default), not with the colours its transparent pixels hide.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct PaperColour {
  uint8_t red = 255, green = 255, blue = 255;
};

// A colour by name (white, black, grey, red, ...), #RGB, #RRGGBB or R,G,B
// (0..255 each); 0 when text is none of these.
int ParsePaperColour(const std::string& text, PaperColour* colour);

// pixels of R G B laid over paper by their alpha, in place.
void LayRowsOnPaper(const PaperColour& paper, uint8_t* rgb, const uint8_t* alpha, size_t pixels);
