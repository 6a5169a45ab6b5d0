/*
 * Draws the selected part of a layer through the charcoal command. DrawLayer feeds the area's
 * pixels to RunCommandToEnd and collects the returned rows in the drawable's shadow buffer, which
 * is merged into the layer only after a complete drawing. A failed or cancelled run therefore
 * leaves the layer as it was.
 */
#include "layer_drawing.h"

#include <libgimp/gimp.h>

#include "command_messages.h"
#include "layer_pixels.h"

// Returns 0 when the selection and the drawable share no pixels.
int DrawnArea(int32_t drawable, GeglRectangle* area) {
  gint x, y, width, height;
  if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) return 0;
  *area = GeglRectangle{x, y, width, height};
  return width > 0 && height > 0;
}

RunResult DrawLayer(int32_t drawable, const std::vector<std::string>& commandLine) {
  GeglRectangle area;
  if (!DrawnArea(drawable, &area)) return {kRunDrawn, ""};  // the selection lies elsewhere
  LayerPixels pixels(drawable);
  GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
  gimp_progress_init("Charcoal");
  RunHooks hooks;
  // Here y counts from the top of the area, since the run knows only its width and height.
  hooks.fill = [&](int32_t y, int32_t count, uint8_t* rgb) {
    pixels.ReadRows(area, y, count, rgb);
  };
  hooks.take = [&](int32_t y, int32_t count, const uint8_t* rgb) {
    pixels.WriteRows(shadow, area, y, count, rgb);
  };
  hooks.percent = [](int percent) { gimp_progress_update(percent / 100.0); };
  // The first run's note that it makes the Wine prefix, for one.
  hooks.line = [](const std::string& line) { gimp_progress_set_text(SentenceOf(line).c_str()); };
  const RunResult result = RunCommandToEnd(commandLine, area.width, area.height, hooks);
  if (result.end == kRunDrawn) {
    // Flushed first, so that the merge sees the rows just written; TRUE makes the merge a step
    // that can be undone.
    gegl_buffer_flush(shadow);
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_update(drawable, area.x, area.y, area.width, area.height);
  }
  g_object_unref(shadow);
  gimp_progress_end();
  return result;
}
