// The frames of an animated WebP, counted from its chunks before libvips is
// asked: libvips' own look at the header takes time that grows with the
// square of the frames (minutes for a million).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The ANMF chunks of a WebP file (0 for a still picture, or when data is no
// WebP this walk understands, left to libvips to say why).
uint64_t CountWebpFrames(const uint8_t* data, size_t size);
