#include "open_files.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

// Measured with 1 to 16 hosts side by side: the command holds 6 a host
// while it runs (5 kept for its pipes and their relay, 3 more while it
// starts, and the picture or its temporary); Wine's server holds 164 with
// Wine's services and 13 more a host; making a prefix fails under a limit
// of 232 and works under 244.
const size_t kCommandFilesPerHost = 10;
// The command's own beyond its hosts: committing outputs, libvips' modules
// as they load, the host watcher.
const size_t kCommandFilesSpare = 16;
const size_t kWineServerFiles = 240;
const size_t kWineFilesPerHost = 16;

rlimit FileLimit(void) {
  rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

// Capped well below what a size_t holds, for the sums below.
size_t Capped(rlim_t value) {
  return value == RLIM_INFINITY ? size_t{1} << 30 : std::min<size_t>(value, size_t{1} << 30);
}

size_t OpenNow(void) {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return 3;
  size_t open = 0;
  while (dirent* entry = readdir(listing)) open += entry->d_name[0] != '.';
  closedir(listing);
  return open > 0 ? open - 1 : 0;  // not the listing's own
}

}  // namespace

int CheckOpenFileLimit(std::string* reason) {
  const rlimit limit = FileLimit();
  const size_t hard = Capped(limit.rlim_max);
  if (hard < kWineServerFiles + kWineFilesPerHost) {
    *reason = "Wine needs at least " + std::to_string(kWineServerFiles + kWineFilesPerHost) +
              " open files, and the limit (ulimit -n) is " + std::to_string(hard);
    return 0;
  }
  if (Capped(limit.rlim_cur) < OpenNow() + kCommandFilesSpare + kCommandFilesPerHost) {
    *reason = "cannot start the host program: " + OpenFileFailure(EMFILE);
    return 0;
  }
  return 1;
}

size_t HostsOpenFilesHold(void) {
  const rlimit limit = FileLimit();
  const size_t soft = Capped(limit.rlim_cur);
  const size_t hard = Capped(limit.rlim_max);
  const size_t taken = OpenNow() + kCommandFilesSpare;
  const size_t ours = soft > taken ? (soft - taken) / kCommandFilesPerHost : 0;
  const size_t wine = hard > kWineServerFiles ? (hard - kWineServerFiles) / kWineFilesPerHost : 0;
  return std::max<size_t>(1, std::min(ours, wine));
}

std::string OpenFileFailure(int error) {
  if (error != EMFILE && error != ENFILE) return strerror(error);
  if (error == ENFILE) return "too many open files on the system";
  return "too many open files (the limit, ulimit -n, is " +
         std::to_string(Capped(FileLimit().rlim_cur)) + ")";
}
