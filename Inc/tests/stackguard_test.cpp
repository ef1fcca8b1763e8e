// The stack protector's guard of the Windows programs: set at start-up,
// and a smashed stack ends the process with the message and nothing else
// run.
#include <gtest/gtest.h>

#include <cstdio>

extern "C" void* __stack_chk_guard;

namespace {

volatile size_t overrun = 64;

__attribute__((noinline)) void SmashStack() {
  char buffer[8];
  volatile char* p = buffer;
  for (size_t i = 0; i < overrun; ++i) p[i] = 'x';
  std::printf("%c\n", buffer[0]);
}

TEST(StackGuard, IsSetAtStartAndEndsTheProcessOnAnOverrun) {
  EXPECT_NE(__stack_chk_guard, nullptr);
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(SmashStack(), testing::ExitedWithCode(3), "stack smashing detected");
}

}  // namespace
