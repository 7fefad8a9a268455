// The seven operations of each table as member pointers, so that a test can
// run one case table across all thirteen tables through the host header.
#ifndef MEROVIN_TESTS_SUPPORT_TABLE_API_H
#define MEROVIN_TESTS_SUPPORT_TABLE_API_H

#include <stdexcept>
#include <string>
#include <vector>

#include "merovin/merovin.h"

namespace testsupport {

struct TableApi {
    std::string key;
    int (IMerovinCfg::*list)(char**, int*);
    int (IMerovinCfg::*count)(int*);
    int (IMerovinCfg::*page)(char**, int*, int, int);
    int (IMerovinCfg::*addList)(const char*, int);
    int (IMerovinCfg::*add)(const char*, int);
    int (IMerovinCfg::*clear)();
    int (IMerovinCfg::*del)(int);
};

inline const std::vector<TableApi>& AllTableApis() {
#define MEROVIN_TEST_TABLE_API(T)                                                        \
    TableApi{#T, &IMerovinCfg::Get##T##List, &IMerovinCfg::Get##T##Count,                \
             &IMerovinCfg::Get##T##Page, &IMerovinCfg::Add##T##List, &IMerovinCfg::Add##T, \
             &IMerovinCfg::Clear##T, &IMerovinCfg::Delete##T},
    static const std::vector<TableApi> apis{MEROVIN_FOR_EACH_TABLE(MEROVIN_TEST_TABLE_API)};
#undef MEROVIN_TEST_TABLE_API
    return apis;
}

inline const TableApi& ApiOf(const std::string& key) {
    for (const auto& api : AllTableApis())
        if (api.key == key) return api;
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
