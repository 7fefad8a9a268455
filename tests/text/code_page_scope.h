// Puts a code page in force for one test and UTF-8 back afterwards.
#ifndef MEROVIN_TESTS_TEXT_CODE_PAGE_SCOPE_H
#define MEROVIN_TESTS_TEXT_CODE_PAGE_SCOPE_H

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

class CodePageScope {
public:
    explicit CodePageScope(const std::string& name) {
        EXPECT_TRUE(platform::SetAnsiCodePage(name)) << "iconv does not know " << name;
    }
    ~CodePageScope() { platform::SetAnsiCodePage("UTF-8"); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
};

// The tests expect UTF-8 unless they say otherwise, whatever MEROVIN_CODEPAGE says.
class Utf8ByDefault : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(platform::SetAnsiCodePage("UTF-8")); }
};

#endif
