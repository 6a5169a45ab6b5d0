// The host program's lines: errors on stderr after its name, other lines on
// stdout, or both to a sink (serve mode sends them as replies). The bottom
// of the program: it needs nothing of the rest.
#pragma once

#include <string>

// The name the user ran the program by ("zpihost"), for messages.
extern std::string toolName;

// "zpihost: " and the message, one line on stderr.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line on stdout (no newline in format).
void PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where PrintError and PrintLine send their lines instead, when set: the
// line without the program name or newline, and whether it is an error.
void SetMessageSink(void (*sink)(int isError, const char* line));
