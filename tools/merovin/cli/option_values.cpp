// The converters the option rows of cli/verb_table.cpp name: each takes the
// text the command line gave and says what it wants when the text will not do.
#include "cli/verb_table.h"

#include "base/errors.h"
#include "study/session.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace tool {

// Being given is the whole value, so the text is not looked at.
bool Flag(const GivenOption&) { return true; }

std::string Text(const GivenOption& given) { return given.text; }

// strtol alone would take "" and "5x", so empty text and leftover characters are refused too.
// errno is cleared first because a success leaves an old value in it. Where long is wider than
// int, the INT_MAX test keeps the cast from losing bits.
int WholeNumber(const GivenOption& given) {
    const std::string& text = given.text;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < 1 || value > INT_MAX)
        throw UsageError(given.option + " takes a whole number from 1 to " + std::to_string(INT_MAX) + ", not '" +
                             text + "'",
                         given.verb);
    return static_cast<int>(value);
}

// Checked like WholeNumber but in 64 bits, so the only upper limit is what strtoll can hold.
std::int64_t HostCount(const GivenOption& given) {
    const std::string& text = given.text;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < 1)
        throw UsageError(given.option + " takes a whole number from 1, not '" + text + "'", given.verb);
    return value;
}

// "1" passes; "0" and "80" do not. A NaN fails neither comparison with 0 and 1, so isfinite has to
// refuse it.
double Share(const GivenOption& given) {
    const std::string& text = given.text;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value <= 0 || value > 1)
        throw UsageError(given.option + " takes a share above 0 and at most 1 (0.8 is 80%), not '" + text + "'",
                         given.verb);
    return value;
}

// Gives the key of the table found, not the text as typed.
std::string TableKey(const GivenOption& given) { return RequireTable(given.text, given.verb).key; }

}  // namespace tool
