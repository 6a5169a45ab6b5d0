// The options of a command line, read the same way by the host program
// (UTF-16 words) and the charcoal command (UTF-8 words): a short spelling,
// --name VALUE or --name=VALUE, the values its kind takes, and whole decimal
// numbers within its range; -- ends the options. Every refusal is one line
// through the program's own PrintError; each program keeps its own table
// beside the options that pass through to the host (host_option_table.h)
// and what it does with the values.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum OptionValueKind {
  kNoValue,
  kNumber,      // one whole number in [minimum, maximum]
  kTwoNumbers,  // --progress START END
  kText,
};

// One entry of an option table.
struct OptionSpec {
  const char* name;
  OptionValueKind kind;
  int32_t minimum, maximum;
  const char* valueName;  // how --help names the values ("N", "S E"); "" for none
  // The --help text: lines apart by \n; %d and %d stand for the range.
  const char* help;
  int id;  // what the program does with it
};

template <class Char>
struct ShortOption {
  const Char* spelling;
  const char* name;  // the table's name for it
};

// What one option came with: its words as given and, for numbers, as read.
template <class Char>
struct OptionValues {
  std::vector<std::basic_string<Char>> words;
  int32_t numbers[2];
};

// A decimal whole number: optional sign, digits only, within 32 bits: 1;
// -1 for one beyond them, 0 for no number.
template <class Char>
int ReadWholeNumber(const std::basic_string<Char>& text, int32_t* value) {
  size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (at == text.size()) return 0;
  int64_t number = 0;
  for (size_t i = at; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return 0;
    number = std::min<int64_t>(number * 10 + (text[i] - '0'), int64_t{1} << 32);
  }
  if (text[0] == '-') number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return -1;
  *value = static_cast<int32_t>(number);
  return 1;
}

// The option at argv[*at], a word that starts with -: its table entry
// (find(name) gives it, or nullptr), with *at moved past the words of its
// values. nullptr with a message printed when the option is unknown or its
// values are not what it takes. narrow gives a word in UTF-8.
template <class Spec, class Char, size_t kShorts, class Find, class Narrow>
const Spec* ReadOption(int argc, Char** argv, int* at, const ShortOption<Char> (&shorts)[kShorts],
                       Find find, Narrow narrow, OptionValues<Char>* values) {
  const std::basic_string<Char> arg = argv[*at];
  std::string name;
  for (const ShortOption<Char>& option : shorts) {
    if (arg == option.spelling) name = option.name;
  }
  std::basic_string<Char> inlineValue;
  int hasInlineValue = 0;
  if (name.empty()) {
    size_t equals = arg.find(Char('='));
    hasInlineValue = equals != std::basic_string<Char>::npos;
    name = narrow(arg.substr(0, equals));
    if (hasInlineValue) inlineValue = arg.substr(equals + 1);
  }
  const Spec* entry = name.compare(0, 2, "--") == 0 ? find(name) : nullptr;
  if (entry == nullptr) {
    PrintError("unknown option %s (see --help)", narrow(arg).c_str());
    return nullptr;
  }
  const int valueCount = entry->kind == kNoValue ? 0 : entry->kind == kTwoNumbers ? 2 : 1;
  if (valueCount == 0 && hasInlineValue) {
    PrintError("%s takes no value", entry->name);
    return nullptr;
  }
  *values = OptionValues<Char>{};
  if (hasInlineValue) values->words.push_back(inlineValue);
  while (static_cast<int>(values->words.size()) < valueCount && *at + 1 < argc) {
    values->words.push_back(argv[++*at]);
  }
  if (static_cast<int>(values->words.size()) < valueCount) {
    PrintError(valueCount == 2 ? "%s needs two values" : "%s needs a value", entry->name);
    return nullptr;
  }
  for (int v = 0; v < valueCount && entry->kind != kText; v++) {
    const std::basic_string<Char>& word = values->words[v];
    const int read = ReadWholeNumber(word, &values->numbers[v]);
    if (read == 0) {
      PrintError("%s: '%s' is not a whole number", entry->name, narrow(word).c_str());
      return nullptr;
    }
    if (read < 0 || values->numbers[v] < entry->minimum || values->numbers[v] > entry->maximum) {
      PrintError("%s must be between %d and %d ('%s' given)", entry->name, entry->minimum,
                 entry->maximum, narrow(word).c_str());
      return nullptr;
    }
  }
  return entry;
}

// Every word of argv from argv[1]: options through take(entry, values),
// which returns 0 with a message printed when it refuses them; the rest into
// files. A word starting with - is an option (- alone too unless dashIsFile),
// and so is each short spelling. 0 when a message was printed.
template <class Char, size_t kShorts, class Find, class Narrow, class Take>
int ReadCommandLine(int argc, Char** argv, const ShortOption<Char> (&shorts)[kShorts], Find find,
                    Narrow narrow, int dashIsFile, Take take,
                    std::vector<std::basic_string<Char>>* files) {
  int optionsEnded = 0;
  for (int i = 1; i < argc; i++) {
    const std::basic_string<Char> arg = argv[i];
    int isShort = 0;
    for (const ShortOption<Char>& option : shorts) isShort |= arg == option.spelling;
    const int dashed = !arg.empty() && arg[0] == Char('-') && !(dashIsFile && arg.size() == 1);
    if (optionsEnded || !(dashed || isShort)) {
      files->push_back(arg);
      continue;
    }
    if (arg.size() == 2 && arg[0] == Char('-') && arg[1] == Char('-')) {
      optionsEnded = 1;
      continue;
    }
    OptionValues<Char> values;
    const OptionSpec* entry = ReadOption<OptionSpec>(argc, argv, &i, shorts, find, narrow, &values);
    if (entry == nullptr || !take(*entry, values)) return 0;
  }
  return 1;
}

// The entry named name in a table, or nullptr.
template <size_t kEntries>
const OptionSpec* FindInTable(const OptionSpec (&table)[kEntries], const std::string& name) {
  for (const OptionSpec& entry : table) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// The entry of a table with that id, or nullptr.
template <size_t kEntries>
const OptionSpec* FindIdInTable(const OptionSpec (&table)[kEntries], int id) {
  for (const OptionSpec& entry : table) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// An option's lines in --help: its short spelling ("" for none), its name
// and values in a column of 20, then its text and what the program adds to
// it (more, or nullptr), each further line under the first.
inline void PrintOptionHelp(const OptionSpec& entry, const std::string& shortSpelling,
                            const char* more) {
  const std::string spelling = (shortSpelling.empty() ? "" : shortSpelling + ", ") + entry.name +
                               (entry.valueName[0] ? " " : "") + entry.valueName;
  char help[600];
  snprintf(help, sizeof help, entry.help, entry.minimum, entry.maximum);
  const std::string text = std::string(help) + (more != nullptr ? more : "");
  for (size_t line = 0, first = 1;; first = 0) {
    const size_t end = text.find('\n', line);
    printf("  %-20s%s\n", first ? spelling.c_str() : "",
           text.substr(line, end == std::string::npos ? std::string::npos : end - line).c_str());
    if (end == std::string::npos) break;
    line = end + 1;
  }
}

// One piece of a --help text's options: text printed as it is (a heading),
// or an option's lines, with what the program adds to its help, or the
// options of the ids from id through another.
inline constexpr int kHelpText = -1;
struct HelpEntry {
  int id;            // the option's, or kHelpText
  const char* more;  // kHelpText: the text; else added to the option's help, or nullptr
  int through = 0;   // the last id of the options listed, when more than id
};

// The options of --help, entry by entry: find(id) gives an option's table
// entry, and its first short spelling (narrowed by narrow) goes before it.
template <class Char, size_t kShorts, class Find, class Narrow>
void PrintOptionsHelp(const std::vector<HelpEntry>& entries,
                      const ShortOption<Char> (&shorts)[kShorts], Find find, Narrow narrow) {
  for (const HelpEntry& entry : entries) {
    if (entry.id == kHelpText) {
      fputs(entry.more, stdout);
      continue;
    }
    for (int id = entry.id; id <= std::max(entry.id, entry.through); id++) {
      const OptionSpec& option = *find(id);
      std::string shortSpelling;
      for (const ShortOption<Char>& spelled : shorts) {
        if (shortSpelling.empty() && strcmp(spelled.name, option.name) == 0) {
          shortSpelling = narrow(spelled.spelling);
        }
      }
      PrintOptionHelp(option, shortSpelling, entry.more);
    }
  }
}
