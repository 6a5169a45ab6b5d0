// The frames of an animated WebP, counted from its chunks before libvips is
// asked: libvips' own look at the header takes time that grows with the
// square of the frames (minutes for a million). Only the chunks' headers
// are read, wherever the bytes are.
#pragma once

#include <stdint.h>

#include "picture_bytes.h"

// The ANMF chunks of a WebP file (0 for a still picture, or when the bytes
// are no WebP this walk understands, left to libvips to say why).
uint64_t CountWebpFrames(const PictureBytes& bytes);
