// The command's own words on standard error, one line each, under stderr's
// lock, as every line there is (none comes after the word of a stop).
#pragma once

#include <string>

// The name the user ran the program by ("charcoal"), for messages.
extern std::string commandName;

// "charcoal: " and the message, one line on stderr.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
