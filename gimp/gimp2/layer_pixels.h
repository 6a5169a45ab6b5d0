// A GIMP 2.10 drawable's pixels as the command takes them: 8-bit R'G'B' in
// the image's own colour space (babl converts any precision and grey to it
// and back), its alpha kept aside and put back. GIMP's own rectangles are in
// the drawable's coordinates.
#pragma once

#include <gegl.h>
#include <stdint.h>

#include <string>
#include <vector>

class LayerPixels {
 public:
  explicit LayerPixels(int32_t drawable);
  ~LayerPixels();
  LayerPixels(const LayerPixels&) = delete;
  LayerPixels& operator=(const LayerPixels&) = delete;

  // Rows [y, y + count) of the columns of area, 3 bytes a pixel.
  void ReadRows(const GeglRectangle& area, int32_t y, int32_t count, uint8_t* rgb);
  // The same rows of rgb into target (the shadow buffer), under the alpha
  // the drawable has there.
  void WriteRows(GeglBuffer* target, const GeglRectangle& area, int32_t y, int32_t count,
                 const uint8_t* rgb);
  // Pixels of area in the preview's format (the drawable's thumbnail format):
  // as they are, or, with rgb (area's RGB rows), drawn.
  std::vector<uint8_t> PreviewPixels(const GeglRectangle& area, const uint8_t* rgb = nullptr);
  int PreviewBytesPerPixel() const;
  // How much of each pixel of area the selection takes, 0..255, a byte a
  // pixel; empty when nothing is selected (all of it is taken).
  std::vector<uint8_t> SelectionMask(const GeglRectangle& area);

  GeglBuffer* buffer() const { return buffer_; }

 private:
  GeglRectangle RowsOf(const GeglRectangle& area, int32_t y, int32_t count) const;
  void WithAlpha(const GeglRectangle& rows, const uint8_t* rgb, std::vector<uint8_t>* rgba);

  int32_t drawable_;
  GeglBuffer* buffer_;
  const Babl* rgb_;   // R'G'B' u8 in the image's space
  const Babl* rgba_;  // R'G'B'A u8 in the image's space
  const Babl* preview_;
  int hasAlpha_;
  std::vector<uint8_t> rgbaRows_;
};
