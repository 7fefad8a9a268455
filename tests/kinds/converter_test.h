// The converter tests' fixture: a capturing log for the length of each test,
// so that tests can tell logged failures from quiet ones.
#ifndef MEROVIN_TESTS_KINDS_CONVERTER_TEST_H
#define MEROVIN_TESTS_KINDS_CONVERTER_TEST_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/capture_sink.h"

// The capturing log is installed while the fixture lives.
class ConverterTest : public ::testing::Test {
protected:

    // Exactly one converter line: level 1, "Merovin", line 215, the given text.
    void ExpectOneConverterLine(const std::string& text) {
        ASSERT_EQ(sink_.lines.size(), 1u) << "expected the log line: " << text;
        EXPECT_EQ(sink_.lines[0].level, 1);
        EXPECT_EQ(sink_.lines[0].file, "Merovin");
        EXPECT_EQ(sink_.lines[0].line, 215);
        EXPECT_EQ(sink_.lines[0].message, text);
    }
    void ExpectNoLogLine() {
        for (const auto& l : sink_.lines) ADD_FAILURE() << "unexpected log line: " << l.message;
    }

    fakes::CaptureSink sink_;
};

#endif
