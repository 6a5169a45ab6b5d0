/*
 * Checks a name's text first, then the disk, before cutting its options off.
 */
#include "name_options.h"

#include <sys/stat.h>

int SplitNameOptions(const std::string& name, std::string* file, std::string* options) {
  if (name.size() < 3 || name.back() != ']') return 0;
  // The last [ counts: a[1].tif[page=2] gives a[1].tif and page=2.
  const size_t open = name.find_last_of('[');
  if (open == std::string::npos || open == 0) return 0;
  struct stat status;
  // lstat, unlike stat, also finds a dangling link of that name.
  if (lstat(name.c_str(), &status) == 0) return 0;
  *file = name.substr(0, open);
  *options = name.substr(open + 1, name.size() - open - 2);
  return 1;
}

std::string FileOfName(const std::string& name) {
  std::string file, options;
  return SplitNameOptions(name, &file, &options) ? file : name;
}
