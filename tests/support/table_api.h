// The thirteen tables of the host header as a list, so that a test can run one
// case table across all of them.
#ifndef MEROVIN_TESTS_SUPPORT_TABLE_API_H
#define MEROVIN_TESTS_SUPPORT_TABLE_API_H

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "merovin/merovin_tables.h"

namespace testsupport {

using TableApi = MerovinTable;

inline const std::vector<TableApi>& AllTableApis() {
    static const std::vector<TableApi> apis(std::begin(kMerovinTables), std::end(kMerovinTables));
    return apis;
}

inline const TableApi& ApiOf(const std::string& key) {
    for (const auto& api : AllTableApis())
        if (key == api.key) return api;
    throw std::out_of_range(key);
}

// A table's whole list document as text ("" when the call failed).
inline std::string ListText(IMerovinCfg* study, const TableApi& api, int* result = nullptr) {
    char* json = nullptr;
    int length = 0;
    int r = (study->*api.list)(&json, &length);
    if (result) *result = r;
    std::string text = r == STUDY_OK ? std::string(json, length) : std::string();
    if (r == STUDY_OK) study->FreeBuffer(json);
    return text;
}

inline int CountOf(IMerovinCfg* study, const TableApi& api) {
    int count = -1;
    return (study->*api.count)(&count) == STUDY_OK ? count : -1;
}

}  // namespace testsupport

#endif
