#include "settings_dialog.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <string.h>

#include <memory>
#include <vector>

#include "command_run.h"
#include "command_search.h"
#include "filter_settings.h"
#include "layer_drawing.h"
#include "layer_pixels.h"
#include "plugin_names.h"

namespace {

// How far around the preview's visible part the command draws: no pixel's
// drawing looks further than the strokes' length along the diagonals and a
// neighbour beyond (measured: 10 pixels at stroke length 10), so what the
// preview shows is what OK gives there. The drawn part stays within the
// filter's area, whose edges the final run sees too.
const int32_t kPreviewMargin = 3 * kStrokeLengthRange.maximum + 2;

// Everything the dialog remembers.
struct DialogState {
  int32_t drawable;
  std::string command;
  CharcoalParams working;
  GtkWidget* preview;
  GtkWidget* note;  // why the preview could not be drawn
  std::unique_ptr<LayerPixels> pixels;
  std::unique_ptr<CommandRun> previewRun;  // for the latest settings and view
  GeglRectangle shown;                     // the preview's visible part, when it started
  GeglRectangle drawn;                     // what it draws: shown and the margin, in the area
  std::vector<uint8_t> drawing;            // drawn's rows, as they come
};

DialogState dialogState;

// The visible part's pixels: as they are, with the drawing over what it
// covers, merged through the selection as OK merges it. Drawn into the
// preview's area here: GIMP 2.10's own gimp_preview_draw_buffer shifts the
// rows of a selection that the visible part overhangs above and beside.
void ShowDrawing() {
  DialogState& state = dialogState;
  const int bytes = state.pixels->PreviewBytesPerPixel();
  std::vector<uint8_t> shown = state.pixels->PreviewPixels(state.shown);
  GeglRectangle both;
  if (gegl_rectangle_intersect(&both, &state.shown, &state.drawn)) {
    std::vector<uint8_t> rgb(static_cast<size_t>(both.width) * both.height * 3);
    for (int32_t row = 0; row < both.height; row++) {
      const size_t from = (static_cast<size_t>(both.y - state.drawn.y + row) * state.drawn.width +
                           (both.x - state.drawn.x)) *
                          3;
      memcpy(&rgb[static_cast<size_t>(row) * both.width * 3], &state.drawing[from],
             static_cast<size_t>(both.width) * 3);
    }
    const std::vector<uint8_t> drawn = state.pixels->PreviewPixels(both, rgb.data());
    const std::vector<uint8_t> mask = state.pixels->SelectionMask(both);
    for (int32_t row = 0; row < both.height; row++) {
      uint8_t* to = &shown[(static_cast<size_t>(both.y - state.shown.y + row) * state.shown.width +
                            (both.x - state.shown.x)) *
                           bytes];
      const size_t at = static_cast<size_t>(row) * both.width;
      for (int32_t column = 0; column < both.width; column++) {
        const int taken = mask.empty() ? 255 : mask[at + column];
        for (int b = 0; b < bytes; b++) {
          const int old = to[column * bytes + b], now = drawn[(at + column) * bytes + b];
          to[column * bytes + b] =
              static_cast<uint8_t>((old * (255 - taken) + now * taken + 127) / 255);
        }
      }
    }
  }
  const GimpImageType types[] = {GIMP_GRAY_IMAGE, GIMP_GRAYA_IMAGE, GIMP_RGB_IMAGE,
                                 GIMP_RGBA_IMAGE};
  gimp_preview_area_draw(GIMP_PREVIEW_AREA(gimp_preview_get_area(GIMP_PREVIEW(state.preview))), 0,
                         0, state.shown.width, state.shown.height, types[bytes - 1], shown.data(),
                         state.shown.width * bytes);
}

void OnPreviewDrawn(const RunResult& result) {
  DialogState& state = dialogState;
  if (result.end == kRunCancelled) return;
  if (result.end == kRunFailed) {
    gtk_label_set_text(GTK_LABEL(state.note), result.message.c_str());
    gtk_widget_show(state.note);
    return;
  }
  gtk_widget_hide(state.note);
  // Scrolled or resized since: the run for the new view comes.
  gint x, y, width, height;
  gimp_preview_get_position(GIMP_PREVIEW(state.preview), &x, &y);
  gimp_preview_get_size(GIMP_PREVIEW(state.preview), &width, &height);
  const GeglRectangle now = {x, y, width, height};
  if (gegl_rectangle_equal(&now, &state.shown)) ShowDrawing();
}

void OnPreviewInvalidated(GimpPreview* preview) {
  DialogState& state = dialogState;
  state.previewRun.reset();  // drawing older settings or another view
  gint x, y, width, height;
  gimp_preview_get_position(preview, &x, &y);
  gimp_preview_get_size(preview, &width, &height);
  state.shown = GeglRectangle{x, y, width, height};
  const GeglRectangle grown = {x - kPreviewMargin, y - kPreviewMargin, width + 2 * kPreviewMargin,
                               height + 2 * kPreviewMargin};
  GeglRectangle area;
  if (!DrawnArea(state.drawable, &area) || !gegl_rectangle_intersect(&state.drawn, &grown, &area)) {
    gimp_preview_draw(preview);  // nothing of the filter's area in view
    return;
  }
  state.drawing.assign(static_cast<size_t>(state.drawn.width) * state.drawn.height * 3, 0);
  RunHooks hooks;
  hooks.fill = [](int32_t row, int32_t count, uint8_t* rgb) {
    dialogState.pixels->ReadRows(dialogState.drawn, row, count, rgb);
  };
  hooks.take = [](int32_t row, int32_t count, const uint8_t* rgb) {
    memcpy(&dialogState.drawing[static_cast<size_t>(row) * dialogState.drawn.width * 3], rgb,
           static_cast<size_t>(count) * dialogState.drawn.width * 3);
  };
  hooks.percent = [](int) {};
  hooks.line = [](const std::string&) {};
  hooks.done = OnPreviewDrawn;
  state.previewRun = std::make_unique<CommandRun>(DrawingCommandLine(state.command, state.working),
                                                  state.drawn.width, state.drawn.height, hooks);
}

// One row of the table per setting: GIMP's scale with its entry.
void AddSettingRows(GtkWidget* table) {
  DialogState& state = dialogState;
  for (int row = 0; row < kSettingCount; row++) {
    const Setting& setting = kSettings[row];
    int32_t* value = &(state.working.*setting.field);
    GtkObject* adjustment = gimp_scale_entry_new(
        GTK_TABLE(table), 0, row, LabelOf(setting).c_str(), 200, 4, *value, setting.range.minimum,
        setting.range.maximum, 1, setting.step, 0, TRUE, 0, 0, HelpOf(setting).c_str(), nullptr);
    g_signal_connect(adjustment, "value-changed", G_CALLBACK(gimp_int_adjustment_update), value);
    g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(gimp_preview_invalidate),
                             state.preview);
  }
}

}  // namespace

int RunSettingsDialog(int32_t drawable, const std::string& command, CharcoalParams* settings) {
  DialogState& state = dialogState;
  state.drawable = drawable;
  state.command = command;
  state.working = *settings;
  state.pixels = std::make_unique<LayerPixels>(drawable);

  gimp_ui_init(kPluginBinary, FALSE);
  GtkWidget* dialog =
      gimp_dialog_new(kDialogTitle, kPluginBinary, nullptr, GtkDialogFlags(0), nullptr, nullptr,
                      "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_alternative_button_order(GTK_DIALOG(dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL,
                                          -1);
  gimp_window_set_transient(GTK_WINDOW(dialog));

  GtkWidget* box = gtk_vbox_new(FALSE, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);
  state.preview = gimp_drawable_preview_new_from_drawable_id(drawable);
  gtk_box_pack_start(GTK_BOX(box), state.preview, TRUE, TRUE, 0);
  g_signal_connect(state.preview, "invalidated", G_CALLBACK(OnPreviewInvalidated), nullptr);
  state.note = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(state.note), TRUE);
  gtk_box_pack_start(GTK_BOX(box), state.note, FALSE, FALSE, 0);

  GtkWidget* table = gtk_table_new(kSettingCount, 3, FALSE);
  gtk_table_set_col_spacings(GTK_TABLE(table), 6);
  gtk_table_set_row_spacings(GTK_TABLE(table), 6);
  gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
  AddSettingRows(table);

  gtk_widget_show_all(dialog);
  gtk_widget_hide(state.note);
  const int chosen = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
  state.previewRun.reset();
  gtk_widget_destroy(dialog);
  state.pixels.reset();
  if (chosen) *settings = state.working;
  return chosen;
}
