/*
 * Formats violation messages into a log the caller owns and copies them back out as C strings; the
 * count runs on past both limits until a clear.
 */
#include "standin_report.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

enum { kPrintedViolations = 50, kKeptViolations = 500 };

}  // namespace

void ViolationLogAdd(StandinViolationLog* log, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);

  ++log->count;
  if (log->texts.size() < kKeptViolations) log->texts.push_back(text);
  // The count already includes this call, so the 50th is printed and the 51st gives the closing
  // note once.
  if (log->count <= kPrintedViolations) {
    fprintf(stderr, "standin %s: contract violation: %s\n", log->library, text);
  } else if (log->count == kPrintedViolations + 1) {
    fprintf(stderr, "standin %s: further violations are counted but not printed\n", log->library);
  }
  fflush(stderr);
}

int32_t ViolationLogText(const StandinViolationLog* log, int32_t index, char* out, int32_t size) {
  // Kept texts can be fewer than the count: after 600 violations, index 500 answers 0.
  if (index < 0 || static_cast<size_t>(index) >= log->texts.size()) return 0;
  return CopyText(log->texts[index].c_str(), out, size);
}

void ViolationLogClear(StandinViolationLog* log) {
  log->count = 0;
  log->texts.clear();
}

int32_t CopyText(const char* text, char* out, int32_t size) {
  if (out == nullptr || size < 1) return 0;
  size_t length = strlen(text);
  // Cutting still answers 1: with size 4, "abcdef" becomes "abc".
  if (length > static_cast<size_t>(size - 1)) length = size - 1;
  memcpy(out, text, length);
  out[length] = '\0';
  return 1;
}
