/*
 * Checks the numeric helpers by their results. HighestBit keeps the top bit of x's magnitude and
 * x's sign. RoundUp and HeapGrowSize round up to a step and give 0 when the result passes 32 bits.
 * MulDiv32 and MulDivRound multiply into a wide intermediate before dividing, and give all ones on
 * a zero divisor. MulDivNearest rounds halves away from zero in signed arithmetic.
 */
#include "common/util/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(HighestBit, KeepsTheSign) {
  struct {
    int32_t x, bit;
  } cases[] = {
      {0, 0},          {1, 1},         {-1, -1},           {-12, -8},
      {12, 8},         {1024, 1024},   {0x7FFFFFFF, 0x40000000}, {-0x7FFFFFFF, -0x40000000},
      {INT32_MIN, 0},  // |x| has no bit below 31
  };
  for (const auto& c : cases) EXPECT_EQ(HighestBit(c.x), c.bit) << c.x;
}

TEST(RoundUp, RoundsToTheStep) {
  EXPECT_EQ(RoundUp(0, 65536), 0u);
  EXPECT_EQ(RoundUp(1, 65536), 65536u);
  EXPECT_EQ(RoundUp(65536, 65536), 65536u);
  // 13316 + 128 is 13444, which is below one step, so it rounds up to a single 65536.
  EXPECT_EQ(RoundUp(13316 + 128, 65536), 65536u);
  EXPECT_EQ(RoundUp(7, 0), 7u);
  // A step of 0 leaves the value unchanged, while rounding 0xFFFFFFFF up to the next step wraps to
  // 0.
  EXPECT_EQ(RoundUp(0xFFFFFFFFu, 65536), 0u);  // past 32 bits
  EXPECT_EQ(HeapGrowSize(65537, kHeapGrowStep), 131072u);
  EXPECT_EQ(HeapGrowSize(0xFFFF0001u, kHeapGrowStep), 0u);
}

TEST(MulDiv, UnsignedTruncatedAndRounded) {
  EXPECT_EQ(MulDiv32(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);  // wide intermediate
  // 7 * 3 = 21, and 21 / 2 truncates to 10, while MulDivRound rounds 10.5 up to 11. Likewise 5/3 ≈
  // 1.67 gives 2 and 4/3 ≈ 1.33 gives 1.
  EXPECT_EQ(MulDiv32(7, 3, 2), 10u);
  EXPECT_EQ(MulDivRound(7, 3, 2), 11u);
  EXPECT_EQ(MulDivRound(5, 1, 3), 2u);
  EXPECT_EQ(MulDivRound(4, 1, 3), 1u);
  EXPECT_EQ(MulDivRound(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
  // Dividing by zero does not trap: both routines return 0xFFFFFFFF.
  EXPECT_EQ(MulDiv32(1, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(MulDivRound(1, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(MulDiv32(0x80000000u, 4, 1), 0xFFFFFFFFu);  // quotient past 32 bits
}

// 5/2 = 2.5 gives 3, and each sign mix of the same operands gives -3. 7/3 gives 2 and 8/3 gives 3.
// A zero divisor gives -1, and so does any result outside ±INT32_MAX: INT32_MAX * 2 / 1, INT32_MIN
// / 1 and INT32_MIN * -1 / -1 all give -1.
TEST(MulDivNearest, RoundsHalvesAwayFromZero) {
  struct {
    int32_t a, b, c, r;
  } cases[] = {
      {5, 1, 2, 3},     {-5, 1, 2, -3},   {5, -1, 2, -3},   {5, 1, -2, -3},
      {-5, -1, -2, -3}, {7, 1, 3, 2},     {8, 1, 3, 3},     {-8, 1, 3, -3},
      {3, 1, 2, 2},     {1, 1, 2, 1},     {-1, 1, 2, -1},   {1, 1, 3, 0},
      {0, -5, 2, 0},    {100000, 100000, 100000, 100000},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MAX, 2, 2, INT32_MAX},
      {1, 1, 0, -1},    {INT32_MAX, 2, 1, -1},  {INT32_MIN, 1, 1, -1},
      {-INT32_MAX, 1, 1, -INT32_MAX}, {INT32_MIN, 1, 2, -1073741824},
      {INT32_MIN, -1, -1, -1},
      // Where the system's 32-bit negation of the divisor and multiplicand
      // wraps, its own results (not exact rounding) are reproduced.
      {INT32_MIN, 1, INT32_MIN, 0}, {1, 1073741824, INT32_MIN, 0}, {INT32_MIN, 1, -3, -715827883},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MulDivNearest(c.a, c.b, c.c), c.r) << c.a << " * " << c.b << " / " << c.c;
}
