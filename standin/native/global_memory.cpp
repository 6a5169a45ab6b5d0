// Fixed global memory of the native build, on the C heap (so the sanitizers
// watch it), with one armed failure for the tests.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const unsigned char kFreshByte = 0xC7;
int gAllocsUntilFailure;

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (gAllocsUntilFailure > 0 && --gAllocsUntilFailure == 0) return nullptr;
  if ((flags & ~static_cast<UINT>(GMEM_ZEROINIT)) != GMEM_FIXED) {
    fprintf(stderr, "native GlobalAlloc: only fixed memory is offered (flags 0x%X)\n", flags);
    return nullptr;
  }
  void* memory = malloc(bytes > 0 ? bytes : 1);
  if (memory != nullptr) memset(memory, (flags & GMEM_ZEROINIT) ? 0 : kFreshByte, bytes);
  return memory;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL memory) {
  free(memory);
  return nullptr;
}

extern "C" void NativeFailGlobalAllocAt(int k) { gAllocsUntilFailure = k > 0 ? k : 0; }
