#include "store/store.h"

#include "store/schema.h"

namespace store {

bool OpenStore(IRowKeeper* executor, const wchar_t* path, const std::wstring& key) {
    if (!executor) return false;
    if (!executor->open(path)) return false;
    if (!executor->key(key.c_str())) {
        if (!executor->open(path)) return false;
        if (!executor->rekey(key.c_str())) return false;
    }
    bool allCreated = true;
    for (const wchar_t* statement : kCreateStatements)
        if (!executor->exec(statement)) allCreated = false;
    return allCreated;
}

int BeginTransaction(IRowKeeper* executor) {
    if (executor) executor->exec(L"begin;");
    return 1;
}

int CommitTransaction(IRowKeeper* executor) {
    if (executor && !executor->exec(L"commit;")) return 0;
    return 1;
}

}  // namespace store
