#include "store/store.h"

#include "store/schema.h"
#include "store/store_log.h"

namespace store {

namespace {
// The documented sequence; on false, reason holds why (the executor's words).
bool KeyAndCreate(IRowKeeper* executor, const wchar_t* path, const std::wstring& key, std::wstring* reason) {
    if (!executor->open(path)) {
        *reason = ExecutorReason(executor);
        return false;
    }
    if (!executor->key(key.c_str())) {
        if (!executor->open(path) || !executor->rekey(key.c_str())) {
            *reason = ExecutorReason(executor);
            return false;
        }
    }
    bool allCreated = true;
    for (const wchar_t* statement : kCreateStatements) {
        if (executor->exec(statement)) continue;
        if (allCreated) *reason = ExecutorReason(executor);
        allCreated = false;
    }
    return allCreated;
}
}  // namespace

bool OpenStore(IRowKeeper* executor, const wchar_t* path, const std::wstring& key) {
    if (!executor) return false;
    std::wstring reason;
    if (KeyAndCreate(executor, path, key, &reason)) {
        // It answers true: a host learns only from the log that writes will fail.
        LogIfReadOnly(executor);
        return true;
    }
    // A store reported as not opened is closed, so that no later call reaches it.
    executor->close();
    LogFailure(kOpenStoreLogLine, L"OpenStore", reason);
    return false;
}

int BeginTransaction(IRowKeeper* executor) {
    if (executor && !executor->exec(L"begin;"))
        LogFailure(kTransactionLogLine, L"BeginTransaction", ExecutorReason(executor));
    return 1;
}

int CommitTransaction(IRowKeeper* executor) {
    if (executor && !executor->exec(L"commit;")) {
        LogFailure(kTransactionLogLine, L"CommitTransaction", ExecutorReason(executor));
        return 0;
    }
    return 1;
}

}  // namespace store
