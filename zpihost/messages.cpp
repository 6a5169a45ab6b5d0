/*
 * Both public printers wrap their arguments in a va_list and pass it to PrintMessage, which picks
 * the sink or a standard stream at each call, so a sink set midway takes over from the next line.
 */
#include "messages.h"

#include <stdarg.h>
#include <stdio.h>

std::string toolName = "zpihost";

namespace {

void (*messageSink)(int isError, const char* line) = nullptr;

void PrintMessage(int isError, const char* format, va_list list) {
  if (messageSink != nullptr) {
    // A sink gets at most 1023 characters, the rest cut off; the streams get the whole line.
    char line[1024];
    vsnprintf(line, sizeof line, format, list);
    messageSink(isError, line);
    return;
  }
  FILE* stream = isError ? stderr : stdout;
  if (isError) fprintf(stream, "%s: ", toolName.c_str());
  vfprintf(stream, format, list);
  fprintf(stream, "\n");
  fflush(stream);
}

}  // namespace

void SetMessageSink(void (*sink)(int isError, const char* line)) { messageSink = sink; }

void PrintError(const char* format, ...) {
  va_list list;
  va_start(list, format);
  PrintMessage(1, format, list);
  va_end(list);
}

void PrintLine(const char* format, ...) {
  va_list list;
  va_start(list, format);
  PrintMessage(0, format, list);
  va_end(list);
}
