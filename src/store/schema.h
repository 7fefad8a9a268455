// The thirteen CREATE statements, in creation order, run exactly as written.
#ifndef MEROVIN_STORE_SCHEMA_H
#define MEROVIN_STORE_SCHEMA_H

namespace store {
extern const wchar_t* const kCreateStatements[13];
}

#endif
