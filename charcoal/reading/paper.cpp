/*
 * Reads a background colour from text and blends rows of pixels onto it. ParsePaperColour tries
 * the names first, then the # forms, then three decimal numbers, and sets the colour only on
 * success; LayRowsOnPaper applies it through Over, band by band.
 */
#include "paper.h"

#include <ctype.h>
#include <stdio.h>
#include <strings.h>

namespace {

struct NamedColour {
  const char* name;
  PaperColour colour;
};

const NamedColour kNamedColours[] = {
    {"white", {255, 255, 255}}, {"black", {0, 0, 0}},       {"grey", {128, 128, 128}},
    {"gray", {128, 128, 128}},  {"red", {255, 0, 0}},       {"green", {0, 128, 0}},
    {"lime", {0, 255, 0}},      {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
    {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}},
};

int HexDigit(char digit) {
  if (isdigit(static_cast<unsigned char>(digit))) return digit - '0';
  const int lower = tolower(static_cast<unsigned char>(digit));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Adding 127 rounds to the nearest: 200 over 255 at alpha 128 is (25600 + 32385 + 127) / 255 =
// 227. Alpha 255 gives the colour exactly and alpha 0 the paper.
uint8_t Over(uint8_t colour, uint8_t paper, uint8_t alpha) {
  return static_cast<uint8_t>((colour * alpha + paper * (255 - alpha) + 127) / 255);
}

}  // namespace

int ParsePaperColour(const std::string& text, PaperColour* colour) {
  for (const NamedColour& named : kNamedColours) {
    if (strcasecmp(text.c_str(), named.name) == 0) return *colour = named.colour, 1;
  }
  if (!text.empty() && text[0] == '#' && (text.size() == 4 || text.size() == 7)) {
    const size_t digits = (text.size() - 1) / 3;
    int values[3];
    for (int band = 0; band < 3; band++) {
      int value = 0;
      for (size_t i = 0; i < digits; i++) {
        const int digit = HexDigit(text[1 + band * digits + i]);
        if (digit < 0) return 0;
        value = value * 16 + digit;
      }
      // A single digit is doubled, as 17 is 0x11: #f80 gives 255, 136, 0, the same as #ff8800.
      values[band] = digits == 1 ? value * 17 : value;
    }
    *colour = PaperColour{static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                          static_cast<uint8_t>(values[2])};
    return 1;
  }
  unsigned red, green, blue;
  char end;
  // The %c catches anything after the third number: 1,2,3x makes four conversions and is refused.
  // -1 wraps to a huge unsigned value, which the limit of 255 refuses.
  if (sscanf(text.c_str(), "%u,%u,%u%c", &red, &green, &blue, &end) == 3 && red <= 255 &&
      green <= 255 && blue <= 255 && isdigit(static_cast<unsigned char>(text.back()))) {
    *colour = PaperColour{static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                          static_cast<uint8_t>(blue)};
    return 1;
  }
  return 0;
}

void LayRowsOnPaper(const PaperColour& paper, uint8_t* rgb, const uint8_t* alpha, size_t pixels) {
  for (size_t i = 0; i < pixels; i++, rgb += 3) {
    rgb[0] = Over(rgb[0], paper.red, alpha[i]);
    rgb[1] = Over(rgb[1], paper.green, alpha[i]);
    rgb[2] = Over(rgb[2], paper.blue, alpha[i]);
  }
}
