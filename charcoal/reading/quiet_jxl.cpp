// libjxl prints what it finds wrong in a damaged file straight to standard
// error, line after line, before libvips says it in one: its prints are
// dropped here, so that the command's one line is all the user sees. libjxl
// prints through glibc's __vfprintf_chk; this program's own definition is
// found first (the executable exports it) and hands every other caller on.
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

int CalledFromLibjxl(const void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
         strstr(info.dli_fname, "/libjxl") != nullptr;
}

}  // namespace

extern "C" int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list arguments) {
  if (stream == stderr && CalledFromLibjxl(__builtin_return_address(0))) return 0;
  using Print = int (*)(FILE*, int, const char*, va_list);
  static const Print real = reinterpret_cast<Print>(dlsym(RTLD_NEXT, "__vfprintf_chk"));
  return real(stream, flag, format, arguments);
}
