/*
 * Moves pixels between a drawable's GEGL buffer and plain byte arrays, with babl converting
 * between formats on the way. Rows are counted from the top of an area, and RowsOf turns them into
 * drawable coordinates for reading and writing alike. Drawn colours come without alpha, so
 * WriteRows (on a drawable that has it) and PreviewPixels join them through WithAlpha to the alpha
 * still in the drawable's buffer.
 */
#include "layer_pixels.h"

#include <libgimp/gimp.h>

LayerPixels::LayerPixels(int32_t drawable)
    : drawable_(drawable),
      buffer_(gimp_drawable_get_buffer(drawable)),
      rgb_(babl_format_with_space("R'G'B' u8", gimp_drawable_get_format(drawable))),
      rgba_(babl_format_with_space("R'G'B'A u8", gimp_drawable_get_format(drawable))),
      preview_(gimp_drawable_get_thumbnail_format(drawable)),
      hasAlpha_(gimp_drawable_has_alpha(drawable)) {}

// gimp_drawable_get_buffer handed over a reference, given back once here; that is why the class
// cannot be copied.
LayerPixels::~LayerPixels() { g_object_unref(buffer_); }

GeglRectangle LayerPixels::RowsOf(const GeglRectangle& area, int32_t y, int32_t count) const {
  return GeglRectangle{area.x, area.y + y, area.width, count};
}

void LayerPixels::ReadRows(const GeglRectangle& area, int32_t y, int32_t count, uint8_t* rgb) {
  const GeglRectangle rows = RowsOf(area, y, count);
  gegl_buffer_get(buffer_, &rows, 1.0, rgb_, rgb, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
}

void LayerPixels::WithAlpha(const GeglRectangle& rows, const uint8_t* rgb,
                            std::vector<uint8_t>* rgba) {
  const size_t pixels = static_cast<size_t>(rows.width) * rows.height;
  rgba->resize(pixels * 4);
  // This reads colours as well as alpha; the loop then overwrites the colours, so only every
  // fourth byte of the read survives.
  gegl_buffer_get(buffer_, &rows, 1.0, rgba_, rgba->data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  for (size_t i = 0; i < pixels; i++) {
    (*rgba)[i * 4] = rgb[i * 3];
    (*rgba)[i * 4 + 1] = rgb[i * 3 + 1];
    (*rgba)[i * 4 + 2] = rgb[i * 3 + 2];
  }
}

void LayerPixels::WriteRows(GeglBuffer* target, const GeglRectangle& area, int32_t y, int32_t count,
                            const uint8_t* rgb) {
  const GeglRectangle rows = RowsOf(area, y, count);
  if (!hasAlpha_) {
    gegl_buffer_set(target, &rows, 0, rgb_, rgb, GEGL_AUTO_ROWSTRIDE);
    return;
  }
  // rgbaRows_ is a member so that its memory serves one batch of rows after another.
  WithAlpha(rows, rgb, &rgbaRows_);
  gegl_buffer_set(target, &rows, 0, rgba_, rgbaRows_.data(), GEGL_AUTO_ROWSTRIDE);
}

int LayerPixels::PreviewBytesPerPixel() const { return babl_format_get_bytes_per_pixel(preview_); }

std::vector<uint8_t> LayerPixels::PreviewPixels(const GeglRectangle& area, const uint8_t* rgb) {
  const size_t pixels = static_cast<size_t>(area.width) * area.height;
  std::vector<uint8_t> shown(pixels * PreviewBytesPerPixel());
  if (rgb == nullptr) {
    gegl_buffer_get(buffer_, &area, 1.0, preview_, shown.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    return shown;
  }
  std::vector<uint8_t> rgba;
  WithAlpha(area, rgb, &rgba);
  // babl_process counts pixels, not bytes.
  babl_process(babl_fish(rgba_, preview_), rgba.data(), shown.data(), static_cast<long>(pixels));
  return shown;
}

std::vector<uint8_t> LayerPixels::SelectionMask(const GeglRectangle& area) {
  const int32_t image = gimp_item_get_image(drawable_);
  if (gimp_selection_is_empty(image)) return std::vector<uint8_t>();
  // The selection is in the image's coordinates, the area in the drawable's.
  gint x, y;
  gimp_drawable_offsets(drawable_, &x, &y);
  // With the layer at (30, -10) in the image, an area at (5, 20) is read from (35, 10) of the
  // selection. What lies outside the image reads as 0, not selected.
  const GeglRectangle inImage = {area.x + x, area.y + y, area.width, area.height};
  GeglBuffer* selection = gimp_drawable_get_buffer(gimp_image_get_selection(image));
  std::vector<uint8_t> mask(static_cast<size_t>(area.width) * area.height);
  gegl_buffer_get(selection, &inImage, 1.0, babl_format("Y u8"), mask.data(), GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  g_object_unref(selection);
  return mask;
}
