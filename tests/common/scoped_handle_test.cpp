/*
 * Checks that ScopedHandle closes what it owns once, across moves, reset, release and scope end.
 * The fake traits use plain integers and log each close, so the contents of closed show both which
 * handle went and when.
 */
#include "win/common/scoped_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelvane::win {
namespace {

// Global because the traits' functions are static and have no object to record into; the test must
// clear it first.
std::vector<int> closed;

struct FakeTraits {
  using Handle = int;
  static Handle null() { return -1; }
  static bool is_valid(Handle h) { return h >= 0; }
  static void close(Handle h) { closed.push_back(h); }
};
using FakeHandle = ScopedHandle<FakeTraits>;

TEST(ScopedHandle, ReleasesEachHandleExactlyOnce) {
  closed.clear();
  {
    FakeHandle a(3);
    FakeHandle b(std::move(a));
    EXPECT_FALSE(a.is_valid());
    EXPECT_EQ(b.get(), 3);
    FakeHandle c(7);
    c = std::move(b);  // 7 is released, 3 moves over
    EXPECT_EQ(closed, std::vector<int>{7});
    c.reset(9);
    EXPECT_EQ(closed, (std::vector<int>{7, 3}));
    FakeHandle empty;
    EXPECT_FALSE(empty);
    FakeHandle given(11);
    EXPECT_EQ(given.release(), 11);
  }
  // c's 9 at scope end; the empty owner, the moved-from ones and the released one close nothing.
  EXPECT_EQ(closed, (std::vector<int>{7, 3, 9}));
}

TEST(ScopedHandle, KernelHandlesTreatBothEmptyValuesAsEmpty) {
  EXPECT_FALSE(KernelHandleTraits::is_valid(nullptr));
  // Windows calls differ in how they report failure: some return null, others
  // INVALID_HANDLE_VALUE, which is -1.
  EXPECT_FALSE(KernelHandleTraits::is_valid(reinterpret_cast<void*>(-1)));
  EXPECT_TRUE(KernelHandleTraits::is_valid(reinterpret_cast<void*>(0x44)));
}

}  // namespace
}  // namespace zelvane::win
