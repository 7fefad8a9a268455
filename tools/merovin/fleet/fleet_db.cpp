#include "fleet_db.h"

#include <cstdio>

namespace fleet {

Param Param::Real(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return {Kind::kReal, text};
}

bool IsPostgresUrl(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string RedactUrl(const std::string& url) {
    std::string text = url;
    size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        size_t authority = scheme + 3;
        size_t end = text.find_first_of("/?", authority);
        if (end == std::string::npos) end = text.size();
        size_t at = text.rfind('@', end);
        if (at != std::string::npos && at >= authority) {
            size_t colon = text.find(':', authority);
            if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // password=... among the parameters (after ? or &).
    for (size_t pos = text.find('?'); pos != std::string::npos; pos = text.find('&', pos + 1)) {
        static const std::string kKey = "password=";
        if (text.compare(pos + 1, kKey.size(), kKey) != 0) continue;
        size_t value = pos + 1 + kKey.size();
        size_t end = text.find('&', value);
        text.replace(value, (end == std::string::npos ? text.size() : end) - value, "***");
    }
    return text;
}

std::unique_ptr<FleetDb> OpenFleetDb(const std::string& target) {
    return IsPostgresUrl(target) ? OpenPostgres(target) : OpenSqlite(target);
}

}  // namespace fleet
