// The Charcoal filter for GIMP 2.10: the procedure plug-in-charcoal (run
// mode, image, drawable, then the three settings), its menu entry, its
// three run modes and the values stored between runs, and its errors as
// GIMP shows them. The layer's pixels: layer_drawing.cpp; the dialog:
// settings_dialog.cpp; the command that draws: ../ (no libgimp there).
#include <libgimp/gimp.h>

#include <string>
#include <vector>

#include "command_search.h"
#include "filter_settings.h"
#include "layer_drawing.h"
#include "plugin_names.h"
#include "settings_dialog.h"

namespace {

// Run mode, image and drawable come first, so setting i is argument 3 + i, both where Query
// declares it and where RunFilter reads it.
const int kArgumentCount = 3 + kSettingCount;

void Query() {
  // The argument table holds only pointers into these strings, so they must outlive the loop pass
  // that makes them.
  static std::string helps[kSettingCount];
  GimpParamDef arguments[kArgumentCount] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
       const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), "
                          "RUN-WITH-LAST-VALS (2) }")},
      {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image (unused)")},
      {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
  };
  for (int i = 0; i < kSettingCount; i++) {
    helps[i] = HelpOf(kSettings[i]);
    arguments[3 + i] = {GIMP_PDB_INT32, const_cast<gchar*>(ParameterOf(kSettings[i])),
                        const_cast<gchar*>(helps[i].c_str())};
  }
  gimp_install_procedure(
      kProcedureName, "Draw the layer as a charcoal drawing",
      "Turns the active layer, or its selection, into a charcoal drawing with the Charcoal "
      "effect, drawn by the charcoal command (the effect's own plug-in under Wine). RGB and "
      "grey layers of any precision are drawn from their 8-bit colours; alpha is kept.",
      "The Charcoal plug-in developers", "The Charcoal plug-in developers", "2027", kMenuLabel,
      "RGB*, GRAY*", GIMP_PLUGIN, kArgumentCount, 0, arguments, nullptr);
  gimp_plugin_menu_register(kProcedureName, kMenuPath);
}

// The settings of the last run, or the defaults before any.
CharcoalParams LastSettings() {
  // Stored bytes are copied only when their size is exactly that of the struct, since
  // gimp_get_data copies all it has and a longer record would run past settings. Otherwise the
  // defaults stand.
  CharcoalParams settings = kDefaultParams;
  if (gimp_get_data_size(kProcedureName) == sizeof settings)
    gimp_get_data(kProcedureName, &settings);
  return ClampSettings(settings);
}

// The status, and the message a failure returns for GIMP to show.
struct Outcome {
  GimpPDBStatusType status;
  std::string message;
};

// Checks the call and the layer, finds the command, lets the dialog change the settings in an
// interactive run, then draws. Each step returns early on failure, so later steps can rely on the
// earlier ones.
Outcome RunFilter(GimpRunMode mode, gint nparams, const GimpParam* param) {
  // The drawable is read from param[2] in every mode, hence at least 3 arguments. Only a
  // non-interactive run reads the settings from param, so only it must bring them all.
  if (nparams < 3 || (mode == GIMP_RUN_NONINTERACTIVE && nparams != kArgumentCount)) {
    return {GIMP_PDB_CALLING_ERROR, std::string(kProcedureName) + " takes " +
                                        std::to_string(kArgumentCount) + " arguments."};
  }
  const int32_t drawable = param[2].data.d_drawable;
  CharcoalParams settings = LastSettings();
  if (mode == GIMP_RUN_NONINTERACTIVE) {
    // These replace the stored settings entirely; a value that CheckSettings objects to ends the
    // call with its message.
    for (int i = 0; i < kSettingCount; i++) {
      settings.*kSettings[i].field = param[3 + i].data.d_int32;
    }
    const std::string wrong = CheckSettings(settings);
    if (!wrong.empty()) return {GIMP_PDB_CALLING_ERROR, wrong};
  }
  // An indexed layer is neither, and stops here before any command is looked for.
  if (!gimp_drawable_is_rgb(drawable) && !gimp_drawable_is_gray(drawable)) {
    return {GIMP_PDB_EXECUTION_ERROR,
            "Charcoal draws RGB and grey layers: convert the image with Image > Mode > RGB."};
  }
  std::string searched;
  // The command is settled before the dialog opens, because the dialog's preview draws with it
  // too.
  const std::string command = FindCharcoalCommand(gimp_get_progname(), &searched);
  const std::string missing = MissingForDrawing(command, searched);
  if (!missing.empty()) return {GIMP_PDB_EXECUTION_ERROR, missing};
  if (mode == GIMP_RUN_INTERACTIVE && !RunSettingsDialog(drawable, command, &settings)) {
    return {GIMP_PDB_CANCEL, ""};
  }
  const RunResult result = DrawLayer(drawable, DrawingCommandLine(command, settings));
  if (result.end == kRunCancelled) return {GIMP_PDB_CANCEL, ""};
  if (result.end == kRunFailed) return {GIMP_PDB_EXECUTION_ERROR, result.message};
  // Reached only after a finished drawing, so a cancelled or failed run leaves the stored settings
  // alone. Non-interactive runs store theirs too, and the next run starts from them.
  gimp_set_data(kProcedureName, &settings, sizeof settings);
  if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
  return {GIMP_PDB_SUCCESS, ""};
}

void Run(const gchar*, gint nparams, const GimpParam* param, gint* nreturn_vals,
         GimpParam** return_vals) {
  // GIMP reads the returned values after Run has returned, so both the array and the text that
  // values[1] points into have to be static.
  static GimpParam values[2];
  static std::string message;
  // GEGL has to be initialised before the first drawable buffer is opened, in the dialog or in the
  // drawing.
  gegl_init(nullptr, nullptr);
  // Without arguments there is no param[0] to read; RunFilter then refuses the call for its count.
  const GimpRunMode mode =
      nparams > 0 ? static_cast<GimpRunMode>(param[0].data.d_int32) : GIMP_RUN_NONINTERACTIVE;
  const Outcome outcome = RunFilter(mode, nparams, param);
  message = outcome.message;
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = outcome.status;
  *nreturn_vals = 1;
  // Success and cancel have no message and return the status alone.
  if (!message.empty()) {
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = const_cast<gchar*>(message.c_str());
    *nreturn_vals = 2;
  }
  *return_vals = values;
}

}  // namespace

// MAIN() expands to the program's main, which passes this record to libgimp under exactly this
// name. The two empty places are the optional init and quit functions.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
