// libvips' options, as its users write them in brackets after a file's
// name (in.tif[page=1], out.jpg[Q=40,strip]) or give them apart
// (--save-options): split into words, checked against what a loader or
// saver declares. A name is split only when it ends in [...] after
// something and no file of that very name exists, so that a file whose
// real name holds brackets is still that file.
#pragma once

#include <glib-object.h>
#include <stdint.h>

#include <string>
#include <vector>

// 1 with the file's name and the options between the brackets apart; 0
// when name stands as it is.
int SplitNameOptions(const std::string& name, std::string* file, std::string* options);
// The file a name stands for: the name without its options, if any.
std::string FileOfName(const std::string& name);

// One word of them: "Q=80", or "strip" (bare: a switch turned on).
struct NameOption {
  std::string name, value;
  int bare;
};
// "Q=80, strip" as libvips reads it: words between commas, spaces around
// names and values dropped.
std::vector<NameOption> SplitOptions(const std::string& options);
// The value against what spec declares for it: numbers in their range
// (libvips' parser only warns), switches true or false; 0 with the reason.
int CheckOptionValue(const NameOption& option, GParamSpec* spec, std::string* reason);

// The options of an input's name for the loader that reads it: page and
// n choose the frames or pages read, as libvips' loaders take them (page
// alone: that one; n=-1: all from page on); any other goes to the loader
// as given ("[...]" in passed).
struct LoaderOptions {
  int hasPage = 0, hasN = 0;
  int32_t page = 0, n = 0;
  std::string passed;
};
// options checked against loader (a nickname, "jpegload_source"); 0 with
// the reason. A GIF is composed here, not by libvips: page and n alone.
int ReadLoaderOptions(const std::string& options, const std::string& loader, LoaderOptions* read,
                      std::string* reason);
// The frames they pick of total: 0 with the reason when they reach beyond.
int PickFrames(const LoaderOptions& options, uint32_t total, uint32_t* first, uint32_t* count,
               std::string* reason);
