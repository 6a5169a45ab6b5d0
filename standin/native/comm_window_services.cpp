// The native build has no windows: nothing to place, nothing to show.
#include "comm_window_services.h"

void CommPlaceWindow(void*, int32_t, void*) {}

void CommShowMessageBox(const char*) {}
