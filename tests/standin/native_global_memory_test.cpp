// The native build's global memory: GPTR memory is zero-filled, memory
// without GMEM_ZEROINIT is not, and an armed failure hits only the Kth call.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NativeGlobalMemory, ZeroFillsOnlyWhenAsked) {
  const SIZE_T kBytes = 333;
  unsigned char* zeroed = static_cast<unsigned char*>(GlobalAlloc(GPTR, kBytes));
  unsigned char* plain = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, kBytes));
  ASSERT_NE(zeroed, nullptr);
  ASSERT_NE(plain, nullptr);
  int zeroBytes = 0;
  for (SIZE_T i = 0; i < kBytes; ++i) {
    EXPECT_EQ(zeroed[i], 0) << i;
    zeroBytes += plain[i] == 0;
  }
  EXPECT_EQ(zeroBytes, 0) << "fixed memory without GMEM_ZEROINIT holds a pattern";
  EXPECT_EQ(GlobalFree(zeroed), nullptr);
  EXPECT_EQ(GlobalFree(plain), nullptr);
}

TEST(NativeGlobalMemory, OnlyTheKthAllocationFails) {
  const int kArmed[] = {0, 1, 3};
  for (int k : kArmed) {
    SCOPED_TRACE(k);
    // Arming starts a fresh count: after the four allocations of the k = 1 round, arming 3 has to
    // hit n = 3 of the next four, not a total since the start. With k = 0 no n matches, so all
    // four must succeed.
    NativeFailGlobalAllocAt(k);
    for (int n = 1; n <= 4; ++n) {
      HGLOBAL memory = GlobalAlloc(GPTR, 16);
      EXPECT_EQ(memory == nullptr, n == k) << n;
      GlobalFree(memory);
    }
  }
  NativeFailGlobalAllocAt(2);
  // No allocation comes between the two calls, so the failure armed at 2 is still pending here; if
  // 0 did not cancel it, second would come back null.
  NativeFailGlobalAllocAt(0);
  HGLOBAL first = GlobalAlloc(GPTR, 16);
  HGLOBAL second = GlobalAlloc(GPTR, 16);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr) << "0 disarms";
  GlobalFree(first);
  GlobalFree(second);
}

}  // namespace
