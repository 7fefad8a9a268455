// The store object handed to the host: every slot a one-line forward to the
// store layer, over the table descriptors of the kinds.
#ifndef MEROVIN_MODULE_MEROVIN_CFG_H
#define MEROVIN_MODULE_MEROVIN_CFG_H

#include <atomic>
#include <mutex>
#include <string>

#include "rowkeeper/row_keeper.h"
#include "config/library.h"
#include "kinds/tables.h"
#include "merovin/merovin.h"
#include "store/table_ops.h"

#define MEROVIN_TABLE_FORWARDS(T)                                                   \
    int Get##T##List(char** json, int* length) override {                           \
        return store::GetList(Opened(), kinds::T##Table(), json, length, &T##Sizes); \
    }                                                                               \
    int Get##T##Count(int* count) override {                                        \
        return store::GetCount(Opened(), kinds::T##Table(), count);                \
    }                                                                               \
    int Get##T##Page(char** json, int* length, int page, int pageSize) override {   \
        return store::GetPage(Opened(), kinds::T##Table(), json, length, page, pageSize, &T##Sizes); \
    }                                                                               \
    int Add##T##List(const char* json, int) override {                              \
        return store::AddList(Opened(), kinds::T##Table(), json);                   \
    }                                                                               \
    int Add##T(const char* json, int) override {                                    \
        return store::AddOne(Opened(), kinds::T##Table(), json);                    \
    }                                                                               \
    int Clear##T() override { return store::Clear(Opened(), kinds::T##Table()); }   \
    int Delete##T(int id) override { return store::Delete(Opened(), kinds::T##Table(), id); }

class CMerovinCfg : public IMerovinCfg, public cfm::Library<CMerovinCfg> {
public:
    int Init() override { return 1; }
    void Release() override;
    void FreeBuffer(void* buffer) override;
    bool OpenStore(const wchar_t* path) override;
    int BeginTransaction() override;
    int CommitTransaction() override;

#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) MEROVIN_TABLE_FORWARDS(key)
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE

    // Loads the executor library and asks it for the executor; logs and
    // answers false when either cannot be had.
    bool LoadExecutor();

private:
    // The last OpenStore's work, for path (null: none); true when opened.
    bool OpenAt(const wchar_t* path);
    // The executor, once the last OpenStore path has been tried once more
    // when it did not open: a study held without sharing when OpenStore ran
    // opens with the first call after the hold ends.
    IRowKeeper* Opened();

    IRowKeeper* executor = nullptr;
    std::mutex openLock_;       // OpenStore and its retry, one at a time
    std::wstring lastPath_;     // the path the host gave the last OpenStore
    bool hasPath_ = false;
    std::atomic<bool> open_{false};
    // Each table's last list and page sizes, for the next one's buffer.
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) store::TextSizes key##Sizes;
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
};

#undef MEROVIN_TABLE_FORWARDS

#endif
