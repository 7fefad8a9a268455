// A test that fails when MEROVIN_PROBE_FAIL is set: its program must then
// exit with gtest's failure status, whatever way the test main ends.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(ExitStatus, FailsWhenAsked) { EXPECT_EQ(std::getenv("MEROVIN_PROBE_FAIL"), nullptr); }
