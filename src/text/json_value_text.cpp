/*
 * Writes null and reals itself and leaves every other type, errors included, to JsonCpp.
 */
#include "text/json_value_text.h"

#include <cstdio>

void JsonValueToString(const Json::Value& value, std::string& out) {
    if (value.isNull()) {
        out.clear();
        return;
    }
    if (value.type() == Json::realValue) {
        // JsonCpp's own asString() writes 5.0 for 5; the stored form is %.17g.
        char buffer[40];
        int n = std::snprintf(buffer, sizeof buffer, "%.17g", value.asDouble());
        out.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        // snprintf takes the decimal separator from the C locale, so 0,5 becomes 0.5 here.
        for (char& c : out)
            if (c == ',') c = '.';
        return;
    }
    out = value.asString();
}
