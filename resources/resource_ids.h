// Identifiers of the module's resources, shared by the code and the script.
#pragma once

#define IDS_ITEM_NAME 100
#define IDS_MENU_TEXT 101
#define IDS_CATEGORY 102
#define IDS_STYLE_NAME_FORMAT 103
#define IDS_UNDO 504
#define IDS_REDO 505
#define IDS_VALUE_RANGE 509

#define IDD_SETTINGS 200

// Controls of the settings dialog; OK and Cancel are IDOK and IDCANCEL.
#define IDC_PREVIEW 201
#define IDC_THUMBNAIL 202
#define IDC_ADD 203
#define IDC_HELP_BUTTON 204
#define IDC_SOURCE_PREVIEW 205
#define IDC_RESULT_PREVIEW 206
#define IDC_BALANCE_TRACKBAR 207
#define IDC_BALANCE_EDIT 208
#define IDC_BALANCE_UPDOWN 209
#define IDC_STROKE_TRACKBAR 210
#define IDC_STROKE_EDIT 211
#define IDC_STROKE_UPDOWN 212
#define IDC_LEVEL_TRACKBAR 213
#define IDC_LEVEL_EDIT 214
#define IDC_LEVEL_UPDOWN 215
#define IDC_CONTINUE 216
#define IDC_UNDO 217
