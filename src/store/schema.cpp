#include "store/schema.h"

namespace store {

// A narrow literal after L"" joins it as wide text, byte for byte.
const wchar_t* const kCreateStatements[kStudyTableCount] = {
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) L"" create,
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
};

}  // namespace store
