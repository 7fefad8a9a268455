// Settings that hold a whole number, read the same way wherever they are used.
#ifndef MEROVIN_PLATFORM_NUMERIC_SETTING_H
#define MEROVIN_PLATFORM_NUMERIC_SETTING_H

#include <string>

namespace platform {

// The variable as a whole number from 0 to INT_MAX, in decimal (wcstol's form).
// fallback when it is unset or empty; also fallback when it holds anything
// else, and then *refused (when given) is set to the text it holds.
int NonNegativeSetting(const char* name, int fallback, std::wstring* refused = nullptr);

}  // namespace platform

#endif
