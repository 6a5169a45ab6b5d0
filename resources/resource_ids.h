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
