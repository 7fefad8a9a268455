// A log object that keeps every line, installed as the process's log for the
// length of a test, so that tests can tell logged failures from quiet ones.
#ifndef MEROVIN_TESTS_KINDS_CAPTURE_SINK_H
#define MEROVIN_TESTS_KINDS_CAPTURE_SINK_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/trace.h"

struct LoggedLine {
    int level;
    std::string file;
    int line;
    std::string text;
};

class CaptureSink final : public ITraceSink {
public:
    std::vector<LoggedLine> lines;

    int Version() override { return 1; }
    void SetModuleName(const wchar_t*) override {}
    void SetLevel(int) override {}
    void Flush() override {}
    void LogWide(int level, const char* file, int line, const wchar_t*, va_list) override {
        lines.push_back({level, file, line, "(wide line)"});
    }
    void LogNarrow(int level, const char* file, int line, const char* format, va_list args) override {
        va_list measure;
        va_copy(measure, args);
        const int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        std::vsnprintf(&text[0], text.size() + 1, format, args);
        lines.push_back({level, file, line, text});
    }
};

// Installs a CaptureSink for each test and removes it afterwards.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override { GetTraceSinkHolder()->sink = &sink_; }
    void TearDown() override { GetTraceSinkHolder()->sink = nullptr; }

    // Exactly one converter line: level 1, "Merovin", line 215, the given text.
    void ExpectOneConverterLine(const std::string& text) {
        ASSERT_EQ(sink_.lines.size(), 1u) << "expected the log line: " << text;
        EXPECT_EQ(sink_.lines[0].level, 1);
        EXPECT_EQ(sink_.lines[0].file, "Merovin");
        EXPECT_EQ(sink_.lines[0].line, 215);
        EXPECT_EQ(sink_.lines[0].text, text);
    }
    void ExpectNoLogLine() {
        for (const auto& l : sink_.lines) ADD_FAILURE() << "unexpected log line: " << l.text;
    }

    CaptureSink sink_;
};

#endif
