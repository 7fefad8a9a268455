// Opening and keying a store, and the host's transactions.
#ifndef MEROVIN_STORE_STORE_H
#define MEROVIN_STORE_STORE_H

#include <string>

#include "rowkeeper/row_keeper.h"

namespace store {

// open, key (or open again and rekey), then every CREATE statement, each run
// whatever the others gave; true only when all of it succeeded. On false the
// executor is closed, so that nothing reaches the file, and the executor's
// reason is logged.
bool OpenStore(IRowKeeper* executor, const wchar_t* path, const std::wstring& key);

// Always 1; a "begin;" the executor refuses is logged with its reason.
int BeginTransaction(IRowKeeper* executor);
// 1 when committed or without an executor; 0 when the executor reports that
// the commit failed (logged with its reason), so that a host never takes a
// lost batch for stored.
int CommitTransaction(IRowKeeper* executor);

}  // namespace store

#endif
