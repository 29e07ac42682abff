// The owning COM pointer: one reference per owner, handed over on move,
// given back exactly once.
#include <gtest/gtest.h>

#include <utility>

#include "core/os/com_ptr.h"

namespace korvan {
namespace {

struct Counted {
  int refs = 1;
  int AddRef() { return ++refs; }
  int Release() { return --refs; }
};

TEST(ComPtr, AdoptShareMoveAndRelease) {
  Counted a, b;
  {
    auto p = ComPtr<Counted>::adopt(&a);  // takes the creator's reference
    EXPECT_EQ(a.refs, 1);
    auto q = ComPtr<Counted>::share(&b);  // adds its own
    EXPECT_EQ(b.refs, 2);

    ComPtr<Counted> moved(std::move(p));
    EXPECT_FALSE(p);
    EXPECT_EQ(moved.get(), &a);
    EXPECT_EQ(a.refs, 1);

    moved = std::move(q);  // gives a's reference back, takes b's
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 2);
    ComPtr<Counted>& same = moved;
    moved = std::move(same);  // moving onto itself keeps the reference
    EXPECT_EQ(moved.get(), &b);
  }
  EXPECT_EQ(b.refs, 1);
}

TEST(ComPtr, PutDropsTheOldReferenceAndDetachHandsItOver) {
  Counted a, b;
  auto p = ComPtr<Counted>::share(&a);
  EXPECT_EQ(a.refs, 2);
  Counted** out = p.put();  // an out parameter about to be filled
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(*out, nullptr);
  *out = &b;  // the callee's reference
  EXPECT_EQ(p->refs, 1);
  Counted* raw = p.detach();
  EXPECT_FALSE(p);
  EXPECT_EQ(raw->refs, 1);
  p.reset();
  EXPECT_EQ(b.refs, 1);
  EXPECT_FALSE(ComPtr<Counted>::share(nullptr));
}

}  // namespace
}  // namespace korvan
