/*
 * Takes a name such as in.tif[page=1] apart and turns the words in brackets into a choice of pages
 * and a text for libvips. SplitNameOptions cuts the brackets off and SplitOptions cuts their
 * inside at the commas; ReadLoaderOptions keeps page and n and tests other words against the
 * arguments the loader declares. PickFrames comes last, since it needs the total of pages to turn
 * page and n into a first page and a count. A check that fails returns 0 with the reason in words.
 */
#include "name_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <vips/vips.h>

int SplitNameOptions(const std::string& name, std::string* file, std::string* options) {
  // The shortest name that splits is one character and empty brackets: a[] gives the file a and no
  // options.
  if (name.size() < 3 || name.back() != ']') return 0;
  // The last bracket opens the options, so a[1][page=2] is the file a[1] with page=2.
  const size_t open = name.find_last_of('[');
  if (open == std::string::npos || open == 0) return 0;
  struct stat status;
  // lstat does not follow links, so even a dangling link of this very name counts as a file and
  // keeps the name whole.
  if (lstat(name.c_str(), &status) == 0) return 0;
  *file = name.substr(0, open);
  *options = name.substr(open + 1, name.size() - open - 2);
  return 1;
}

std::string FileOfName(const std::string& name) {
  std::string file, options;
  return SplitNameOptions(name, &file, &options) ? file : name;
}

namespace {

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A frame's or page's number as page= and n= take it.
int ReadNumber(const NameOption& option, int32_t lowest, int32_t* value, std::string* reason) {
  char* end = nullptr;
  const long long number = strtoll(option.value.c_str(), &end, 10);
  // strtoll reads an empty text as 0 and stops at its end, so empty is tested apart; this also
  // refuses a bare page or n. A number too long for it saturates and then fails the range.
  if (option.value.empty() || *end != '\0' || number < lowest || number > INT32_MAX ||
      (option.name == "n" && number == 0)) {
    *reason = option.name + "=" + option.value + ": " +
              (option.name == "n" ? "n is a count of pages, or -1 for all"
                                  : "page is a number from 0 on");
    return 0;
  }
  *value = static_cast<int32_t>(number);
  return 1;
}

}  // namespace

std::vector<NameOption> SplitOptions(const std::string& options) {
  std::vector<NameOption> words;
  size_t start = 0;
  while (start <= options.size()) {
    size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    const std::string word = options.substr(start, end - start);
    // The first equals sign divides the word: a=b=c is the name a with the value b=c. Without one,
    // equals is npos, and substr takes the whole word as the name.
    const size_t equals = word.find('=');
    if (!Trimmed(word).empty()) {
      words.push_back(
          NameOption{Trimmed(word.substr(0, equals)),
                     equals == std::string::npos ? "" : Trimmed(word.substr(equals + 1)),
                     equals == std::string::npos});
    }
    start = end + 1;
  }
  return words;
}

// A bare word passes only for a switch: its empty value fails both number tests. Types without a
// branch here, such as enumerations and strings, pass unchecked and are left to libvips.
int CheckOptionValue(const NameOption& option, GParamSpec* spec, std::string* reason) {
  const std::string given = " ('" + option.value + "' given)";
  char* end = nullptr;
  if (G_IS_PARAM_SPEC_INT(spec)) {
    const GParamSpecInt* range = G_PARAM_SPEC_INT(spec);
    const long long number = strtoll(option.value.c_str(), &end, 10);
    if (option.value.empty() || *end != '\0' || number < range->minimum ||
        number > range->maximum) {
      *reason = option.name + " must be a whole number between " + std::to_string(range->minimum) +
                " and " + std::to_string(range->maximum) + given;
      return 0;
    }
  } else if (G_IS_PARAM_SPEC_DOUBLE(spec)) {
    const GParamSpecDouble* range = G_PARAM_SPEC_DOUBLE(spec);
    const double number = strtod(option.value.c_str(), &end);
    // The comparisons are negated so that nan, which strtod accepts, fails too: it compares false
    // with both limits.
    if (option.value.empty() || *end != '\0' || !(number >= range->minimum) ||
        !(number <= range->maximum)) {
      char text[96];
      snprintf(text, sizeof text, " must be a number between %g and %g", range->minimum,
               range->maximum);
      *reason = option.name + text + given;
      return 0;
    }
  } else if (G_IS_PARAM_SPEC_BOOLEAN(spec) && !option.bare) {
    static const char* const kWords[] = {"true", "false", "yes", "no", "on", "off", "1", "0"};
    int known = 0;
    for (const char* word : kWords) known |= g_ascii_strcasecmp(word, option.value.c_str()) == 0;
    if (!known) return *reason = option.name + " is true or false" + given, 0;
  }
  return 1;
}

int ReadLoaderOptions(const std::string& options, const std::string& loader, LoaderOptions* read,
                      std::string* reason) {
  *read = LoaderOptions{};
  const std::string format = loader.substr(0, loader.find("load"));
  // The operation is made only to ask which arguments it declares; it is not run, and is released
  // after the loop.
  VipsOperation* operation = vips_operation_new(loader.c_str());
  if (operation == nullptr) return vips_error_clear(), *reason = "no loader for " + format, 0;
  int fine = 1;
  for (const NameOption& option : SplitOptions(options)) {
    if (option.name == "page") {
      // hasPage is set only when the number was good. When page is given twice, the later one
      // counts.
      fine = read->hasPage = ReadNumber(option, 0, &read->page, reason);
    } else if (option.name == "n") {
      fine = read->hasN = ReadNumber(option, -1, &read->n, reason);
    } else if (loader.compare(0, 7, "gifload") == 0) {
      *reason =
          option.name + ": a GIF is composed here, not by libvips: it takes page= and n= only";
      fine = 0;
    } else {
      GParamSpec* spec = nullptr;
      VipsArgumentClass* argumentClass = nullptr;
      VipsArgumentInstance* argumentInstance = nullptr;
      if (vips_object_get_argument(VIPS_OBJECT(operation), option.name.c_str(), &spec,
                                   &argumentClass, &argumentInstance) != 0) {
        // libvips gathers its errors in one buffer, so this one is cleared lest it turn up in a
        // later message.
        vips_error_clear();
        *reason = "libvips' " + format + " loader takes no option " + option.name;
        fine = 0;
      } else {
        fine = CheckOptionValue(option, spec, reason);
        // The words are joined again without their spaces: "Q=40, strip" becomes Q=40,strip and
        // gets its brackets after the loop.
        read->passed += (read->passed.empty() ? "" : ",") + option.name +
                        (option.bare ? "" : "=" + option.value);
      }
    }
    // Leaves the loop rather than the function, so that the operation is still released.
    if (!fine) break;
  }
  g_object_unref(operation);
  if (!read->passed.empty()) read->passed = "[" + read->passed + "]";
  return fine;
}

// Of 5 pages, page=2 alone gives first 2 and count 1; page=2,n=-1 gives 2 and 3; n=2 alone gives 0
// and 2; neither gives all 5.
int PickFrames(const LoaderOptions& options, uint32_t total, uint32_t* first, uint32_t* count,
               std::string* reason) {
  *first = options.hasPage ? static_cast<uint32_t>(options.page) : 0;
  // This also refuses a total of 0, and it keeps the subtraction below from wrapping: at least one
  // page is left.
  if (*first >= total) {
    *reason = "page=" + std::to_string(*first) + ": it has " + std::to_string(total) +
              (total == 1 ? " page" : " pages") + ", numbered from 0";
    return 0;
  }
  const uint32_t left = total - *first;
  *count = options.hasN      ? (options.n < 0 ? left : static_cast<uint32_t>(options.n))
           : options.hasPage ? 1
                             : left;
  if (*count > left) {
    *reason = "n=" + std::to_string(*count) + ": it has " + std::to_string(left) +
              (left == 1 ? " page" : " pages") + " from page " + std::to_string(*first) + " on";
    return 0;
  }
  return 1;
}
