// The owning handle: every handle closed exactly once, on every way out.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/os/unique_handle.h"

namespace korvan {
namespace {

std::vector<int> closed;
struct RecordClose {
  void operator()(int h) const { closed.push_back(h); }
};
// -1 as the empty value, as file descriptors have it: 0 is a real handle.
using Handle = UniqueHandle<int, RecordClose, -1>;

TEST(UniqueHandle, ClosesOnceOnEveryWayOut) {
  closed.clear();
  {
    Handle empty;
    EXPECT_FALSE(empty);
    Handle zero(0);
    EXPECT_TRUE(zero);
    Handle a(7);
    Handle moved(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(moved.get(), 7);

    Handle b(8);
    moved = std::move(b);  // closes 7, takes 8
    EXPECT_EQ(closed, std::vector<int>({7}));
    Handle& same = moved;
    moved = std::move(same);  // onto itself: keeps 8 open
    EXPECT_EQ(moved.get(), 8);

    moved.reset(9);  // closes 8
    EXPECT_EQ(moved.release(), 9);  // handed over: never closed here
    EXPECT_FALSE(moved);

    Handle out(10);
    *out.put() = 11;  // put() closes 10 before the callee writes
    EXPECT_EQ(out.get(), 11);
  }
  // 11 and 0 at scope exit, in reverse order of declaration; 9 never.
  EXPECT_EQ(closed, std::vector<int>({7, 8, 10, 11, 0}));
}

}  // namespace
}  // namespace korvan
