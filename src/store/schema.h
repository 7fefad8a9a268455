// The CREATE statements of the study tables, in creation order, run exactly as written.
#ifndef MEROVIN_STORE_SCHEMA_H
#define MEROVIN_STORE_SCHEMA_H

#include "components/study_tables.h"

namespace store {
extern const wchar_t* const kCreateStatements[kStudyTableCount];
}

#endif
