// Opening and keying a store, and the host's transactions.
#ifndef MEROVIN_STORE_STORE_H
#define MEROVIN_STORE_STORE_H

#include <string>

#include "components/row_keeper.h"

namespace store {

// open, key (or open again and rekey), then every CREATE statement, each run
// whatever the others gave; true only when all of it succeeded. Logs nothing.
bool OpenStore(IRowKeeper* executor, const wchar_t* path, const std::wstring& key);

// Always 1.
int BeginTransaction(IRowKeeper* executor);
// 1 when committed or without an executor; 0 when the executor reports that
// the commit failed, so that a host never takes a lost batch for stored.
int CommitTransaction(IRowKeeper* executor);

}  // namespace store

#endif
