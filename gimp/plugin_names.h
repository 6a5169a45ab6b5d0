// What the plug-in is called in GIMP, in every version of GIMP's API.
#pragma once

inline constexpr char kProcedureName[] = "plug-in-charcoal";
inline constexpr char kPluginBinary[] = "charcoal";  // and its folder in plug-ins
inline constexpr char kDialogTitle[] = "Charcoal";
inline constexpr char kMenuLabel[] = "_Charcoal...";
inline constexpr char kMenuPath[] = "<Image>/Filters/Artistic";
