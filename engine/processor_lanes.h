// Row work the compiler can spread over SSE2 lanes: the same code built
// twice, for any 32-bit processor and for one with SSE2, the second chosen
// where the processor has it. On x86-64 SSE2 is always there.
#pragma once

#if defined(__i386__)
// A 32-bit Windows caller keeps the stack aligned to 4 bytes only.
#define SSE2_ROW_WORK __attribute__((target("sse2"), flatten, force_align_arg_pointer))
#else
#define SSE2_ROW_WORK __attribute__((flatten))
#endif

namespace engine_internal {

inline bool ProcessorHasSse2() {
#if defined(__i386__)
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("sse2") != 0);
  return has;
#else
  return true;
#endif
}

template <auto Work, typename... Args>
SSE2_ROW_WORK void WorkInSse2Lanes(Args... args) {
  Work(args...);
}

// Work(args...), in SSE2 lanes where the processor has them.
template <auto Work, typename... Args>
void RowWork(Args... args) {
  if (ProcessorHasSse2()) {
    WorkInSse2Lanes<Work>(args...);
  } else {
    Work(args...);
  }
}

}  // namespace engine_internal
