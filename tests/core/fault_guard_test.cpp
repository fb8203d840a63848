#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

using platform::Guarded;

TEST(FaultGuard, TurnsAFaultIntoAFailedCallAndTheProcessLives) {
  int reached = 0;
  EXPECT_FALSE(Guarded([&] {
    reached = 1;
    reached += test::ReadUnmappedMemory();
  }));
  EXPECT_EQ(reached, 1);
  EXPECT_TRUE(Guarded([&] { reached = 2; }));
  EXPECT_EQ(reached, 2);
  // The guard is reusable after a fault.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Guarded([] { test::ReadUnmappedMemory(); }));
}

TEST(FaultGuard, NestedGuardsCatchAtTheInnermost) {
  bool innerCompleted = true;
  bool outerCompleted = Guarded([&] {
    innerCompleted = Guarded([] { test::ReadUnmappedMemory(); });
  });
  EXPECT_FALSE(innerCompleted);
  EXPECT_TRUE(outerCompleted);
}

TEST(FaultGuard, WorksOnOtherThreads) {
  bool completed = true;
  std::thread worker([&] { completed = Guarded([] { test::ReadUnmappedMemory(); }); });
  worker.join();
  EXPECT_FALSE(completed);
}

// Recurses until the stack runs out; the bound is never reached.
volatile int recursionBound = 1 << 30;

int Deeper(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == recursionBound) return 0;
  return Deeper(depth + 1) + frame[0];
}

TEST(FaultGuard, SurvivesAStackOverflow) {
  bool completed = true;
  // A thread of its own, so the overflow does not depend on the main stack's size.
  std::thread worker([&] { completed = Guarded([] { Deeper(0); }); });
  worker.join();
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace vistrel
