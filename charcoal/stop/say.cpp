#include "say.h"

#include <stdarg.h>
#include <stdio.h>

std::string commandName = "charcoal";

void PrintError(const char* format, ...) {
  // One line at a time, and none after a stop's (which keeps the lock).
  flockfile(stderr);
  fprintf(stderr, "%s: ", commandName.c_str());
  va_list list;
  va_start(list, format);
  vfprintf(stderr, format, list);
  va_end(list);
  fprintf(stderr, "\n");
  funlockfile(stderr);
}
