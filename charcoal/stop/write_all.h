// Writing a whole block to a descriptor (the pipe to a host, standard
// output) through interruptions and short writes; 0 when the other end is
// gone or the write fails.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

inline int WriteAll(int descriptor, const void* data, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t written = write(descriptor, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 0;
    at += written;
    size -= static_cast<size_t>(written);
  }
  return 1;
}
