// The calling convention of every call across a DLL boundary: the module's
// exports, the host callback and the host libraries' functions. Changing it
// here changes it everywhere; the import .def files beside this header list
// the argument bytes that this convention decorates names with.
#pragma once

#if defined(_WIN32)
#define HOSTCALL __stdcall
#else
#define HOSTCALL
#endif

// The host's buffer functions, called for every pixel, are called straight
// through the import table rather than through a jump stub; the stand-in
// libraries that define them build with HOST_LIBRARY_BUILD.
#if defined(_WIN32) && !defined(HOST_LIBRARY_BUILD)
#define HOST_IMPORT __declspec(dllimport)
#else
#define HOST_IMPORT
#endif

// Records the host sees are laid out for the 32-bit product; the native
// build (64-bit, for sanitizers and profiling) has wider pointers, so the
// layout checks apply only where pointers are 32 bits.
#define HOST_LAYOUT_CHECK(expr) static_assert(sizeof(void*) != 4 || (expr), #expr)
