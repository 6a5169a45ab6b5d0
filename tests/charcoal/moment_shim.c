// Preloaded into the charcoal command by scenarios, to give another
// program's move a moment that is the same every run:
// - $CHARCOAL_TEST_BAIT: at the first open of a temporary TIFF by name
//   (libtiff's), the folder it lies in is exchanged with that folder, as
//   another user who wins the race at its worst moment would exchange it;
//   the open then goes on as asked.
// - $CHARCOAL_TEST_STOP_AT_READ=N: the process stops itself (SIGSTOP) just
//   before its Nth pread of a file, until SIGCONT, so that the scenario may
//   change the file at that very moment.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int swapped = 0;

// The host programs under Wine are no business of ours (nor 64-bit).
__attribute__((constructor)) static void KeepToThisProcess(void) { unsetenv("LD_PRELOAD"); }

static void SwapFolderOf(const char* path) {
  const char* bait = getenv("CHARCOAL_TEST_BAIT");
  const size_t length = strlen(path);
  if (swapped || bait == NULL || length < 4 || strcmp(path + length - 4, ".tif") != 0) return;
  char folder[PATH_MAX];
  snprintf(folder, sizeof folder, "%s", path);
  char* slash = strrchr(folder, '/');
  if (slash == NULL) return;
  *slash = '\0';
  // A folder named through a descriptor is where that descriptor is now.
  if (strncmp(folder, "/proc/self/fd/", 14) == 0) {
    char real[PATH_MAX];
    const ssize_t bytes = readlink(folder, real, sizeof real - 1);
    if (bytes <= 0) return;
    real[bytes] = '\0';
    snprintf(folder, sizeof folder, "%s", real);
  } else if (strstr(folder, "/.charcoal-") == NULL) {
    return;
  }
  swapped = renameat2(AT_FDCWD, bait, AT_FDCWD, folder, RENAME_EXCHANGE) == 0;
}

static int Forward(const char* name, const char* path, int flags, mode_t mode) {
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
  // Not our own making of it (O_EXCL), but its reopening by name.
  if ((flags & O_CREAT) && !(flags & O_EXCL)) SwapFolderOf(path);
  return real(path, flags, mode);
}

static long reads = 0;

static ssize_t StopThenRead(const char* name, int descriptor, void* to, size_t count, off_t at) {
  ssize_t (*real)(int, void*, size_t, off_t) =
      (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, name);
  const char* stopAt = getenv("CHARCOAL_TEST_STOP_AT_READ");
  if (stopAt != NULL && __atomic_add_fetch(&reads, 1, __ATOMIC_SEQ_CST) == atol(stopAt)) {
    raise(SIGSTOP);
  }
  return real(descriptor, to, count, at);
}

ssize_t pread(int descriptor, void* to, size_t count, off_t at) {
  return StopThenRead("pread", descriptor, to, count, at);
}

ssize_t pread64(int descriptor, void* to, size_t count, off_t at) {
  return StopThenRead("pread64", descriptor, to, count, at);
}

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return Forward("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return Forward("open64", path, flags, mode);
}
