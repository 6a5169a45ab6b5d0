// The little of Win32 that the engine uses, for the native build: fixed global
// memory. Fresh memory without GMEM_ZEROINIT holds a pattern, not zeros.
#pragma once

#include <stddef.h>

typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef void* HGLOBAL;

#define GMEM_FIXED 0x0000
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#ifdef __cplusplus
extern "C" {
#endif

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null on success, as Win32's.
HGLOBAL GlobalFree(HGLOBAL memory);

// Test control: the Kth GlobalAlloc from now fails (1 = the next one); 0 disarms.
void NativeFailGlobalAllocAt(int k);

#ifdef __cplusplus
}
#endif
