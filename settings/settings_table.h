// The settings, one row each: everything that shows, checks, clamps or
// describes a setting is made from its row. Each row is one line of plain
// preprocessor text, so that the resource script (windres runs only the C
// preprocessor) takes the dialog's labels from it and the build reads the
// rows for the manual, the completion and the install notes
// (cmake/SettingsTexts.cmake).
//
// X(Name, field of CharcoalParams, option, the dialog's label with its
//   mnemonic, what it does, minimum, maximum, default, step): the step is the
//   dialog's page and tick spacing, GIMP's page step and the spacing of the
//   values the completion offers.
#pragma once

// clang-format off
#define CHARCOAL_SETTING_BALANCE(X)       X(Balance,      balance,      "--balance",       "&Balance",       "threshold of the stroke mask",                  0,  10,  5,  1)
#define CHARCOAL_SETTING_STROKE_LENGTH(X) X(StrokeLength, strokeLength, "--stroke-length", "&Stroke length", "length of the diagonal strokes",                1,  10,  5,  1)
#define CHARCOAL_SETTING_LEVEL(X)         X(Level,        level,        "--level",         "&Level",         "percentage of charcoal mixed into the picture", 0, 100, 50, 10)
// clang-format on

// Every row, in CharcoalParams order.
#define CHARCOAL_SETTINGS(X) \
  CHARCOAL_SETTING_BALANCE(X) CHARCOAL_SETTING_STROKE_LENGTH(X) CHARCOAL_SETTING_LEVEL(X)

// A row's label as the dialog template shows it: "&Balance (0..10)".
#define CHARCOAL_SETTING_LABEL(Name, field, option, label, help, minimum, maximum, byDefault, \
                               step)                                                          \
  label " (" #minimum ".." #maximum ")"
