// One option of a command line, read the same way by the host program
// (UTF-16 words) and the charcoal command (UTF-8 words): a short spelling,
// --name VALUE or --name=VALUE, the values its kind takes, and whole decimal
// numbers within its range. Every refusal is one line through the program's
// own PrintError; each program keeps its table and what it does with the
// values.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum OptionValueKind {
  kNoValue,
  kNumber,      // one whole number in [minimum, maximum]
  kTwoNumbers,  // --progress START END
  kText,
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

// A decimal whole number: optional sign, digits only, within 32 bits.
template <class Char>
int ReadWholeNumber(const std::basic_string<Char>& text, int32_t* value) {
  size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (at == text.size()) return 0;
  int64_t number = 0;
  for (size_t i = at; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return 0;
    number = number * 10 + (text[i] - '0');
    if (number > int64_t{1} << 32) return 0;
  }
  if (text[0] == '-') number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return 0;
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
    if (!ReadWholeNumber(word, &values->numbers[v])) {
      PrintError("%s: '%s' is not a whole number", entry->name, narrow(word).c_str());
      return nullptr;
    }
    if (values->numbers[v] < entry->minimum || values->numbers[v] > entry->maximum) {
      PrintError("%s must be between %d and %d ('%s' given)", entry->name, entry->minimum,
                 entry->maximum, narrow(word).c_str());
      return nullptr;
    }
  }
  return entry;
}
