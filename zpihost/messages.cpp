/*
 * Formats printf-style messages and hands each to the installed sink or, without one, to a
 * standard stream. PrintError and PrintLine only pack their arguments for PrintMessage, which
 * looks at messageSink every time. A call to SetMessageSink therefore counts from the next message
 * on, and null brings the streams back.
 */
#include "messages.h"

#include <stdarg.h>
#include <stdio.h>

std::string toolName = "zpihost";

namespace {

void (*messageSink)(int isError, const char* line) = nullptr;

void PrintMessage(int isError, const char* format, va_list list) {
  if (messageSink != nullptr) {
    // Whole, however long: a name or a path may fill most of it.
    va_list again;
    // Measuring uses up the list it is given, so it works on a copy and leaves the original for
    // the real formatting.
    va_copy(again, list);
    const int bytes = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string line(bytes > 0 ? bytes : 0, '\0');
    vsnprintf(&line[0], line.size() + 1, format, list);
    messageSink(isError, line.c_str());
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
