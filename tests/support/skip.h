// A test that cannot run here says why with MEROVIN_SKIP() << "reason".
// ctest counts a test as skipped only when its output carries this marker
// (see merovin_add_test), so a suite whose set-up failed, which GoogleTest
// reports as its tests skipped, is a failure. A skip after a failure fails.
// scripts/check-skips holds every skip of a CI run to tests/allowed-skips.
#ifndef MEROVIN_TESTS_SUPPORT_SKIP_H
#define MEROVIN_TESTS_SUPPORT_SKIP_H

#include <gtest/gtest.h>

#define MEROVIN_SKIP_MARKER "merovin-skip: "

// GTEST_SKIP() with the marker; after a failure, a fatal failure without it.
#define MEROVIN_SKIP()                                                                          \
    return ::testing::internal::AssertHelper(                                                   \
               ::testing::Test::HasFailure() ? ::testing::TestPartResult::kFatalFailure         \
                                             : ::testing::TestPartResult::kSkip,                \
               __FILE__, __LINE__,                                                              \
               ::testing::Test::HasFailure() ? "a test that already failed cannot be skipped"   \
                                             : "Skipped") =                                     \
        ::testing::Message() << (::testing::Test::HasFailure() ? "" : MEROVIN_SKIP_MARKER)

#endif
