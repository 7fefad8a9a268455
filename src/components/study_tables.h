// The SQL names of the study tables, in creation order. The executor needs
// them to tell a plain study, which it may encrypt in place, from another
// program's database, which it must leave alone.
#ifndef MEROVIN_COMPONENTS_STUDY_TABLES_H
#define MEROVIN_COMPONENTS_STUDY_TABLES_H

#include <cstddef>
#include <iterator>

constexpr const char* kStudyTableNames[] = {
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) sqlTable,
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
};

constexpr size_t kStudyTableCount = std::size(kStudyTableNames);

#endif
