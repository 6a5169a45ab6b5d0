// What the host program's test plug-ins share: the item query, the defaults
// and the styler answer of a plug-in named kTestPluginName (which each
// plug-in defines), and allocating like an image.
#pragma once

#include "z32base.h"

extern const char kTestPluginName[];

void AllocateLike(BufferHandle image, BufferHandle* handle);
