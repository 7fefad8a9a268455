// The thirteen tables for hosts that work over all of them: each table's key,
// its SQL table, the root key of its JSON documents, and its seven operations
// as member pointers into IMerovinCfg, in slot order (from merovin_tables.def).
#ifndef MEROVIN_MEROVIN_TABLES_H
#define MEROVIN_MEROVIN_TABLES_H

#include "merovin/merovin.h"

struct MerovinTable {
    const char* key;       // "WhiteProcess": the T of Get<T>List ...
    const char* sqlTable;  // "whiteprocess_table"
    const char* rootKey;   // "study_whiteprocess"
    int (IMerovinCfg::*list)(char** json, int* length);
    int (IMerovinCfg::*count)(int* count);
    int (IMerovinCfg::*page)(char** json, int* length, int page, int pageSize);
    int (IMerovinCfg::*addList)(const char* json, int reserved);
    int (IMerovinCfg::*add)(const char* json, int reserved);
    int (IMerovinCfg::*clear)();
    int (IMerovinCfg::*remove)(int id);
};

#define MEROVIN_TABLE_ENTRY(T, sqlTable, rootKey)                                          \
    MerovinTable{#T, sqlTable, rootKey, &IMerovinCfg::Get##T##List, &IMerovinCfg::Get##T##Count, \
                 &IMerovinCfg::Get##T##Page, &IMerovinCfg::Add##T##List, &IMerovinCfg::Add##T,   \
                 &IMerovinCfg::Clear##T, &IMerovinCfg::Delete##T}

// An inline variable from C++17 on (one array in the whole program); before
// that each translation unit has its own constant copy. MSVC reports its
// language level in _MSVC_LANG (__cplusplus stays 199711L without /Zc:__cplusplus).
#if __cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#define MEROVIN_INLINE_VARIABLE inline
#else
#define MEROVIN_INLINE_VARIABLE
#endif

MEROVIN_INLINE_VARIABLE constexpr MerovinTable kMerovinTables[] = {
#define MEROVIN_TABLE(T, kind, columns, sqlTable, rootKey, create, identity) \
    MEROVIN_TABLE_ENTRY(T, sqlTable, rootKey),
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
};

#undef MEROVIN_TABLE_ENTRY
#undef MEROVIN_INLINE_VARIABLE

#endif
