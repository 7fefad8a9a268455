// The store object handed to the host: every slot a one-line forward to the
// store layer, over the table descriptors of the kinds.
#ifndef MEROVIN_MODULE_MEROVIN_CFG_H
#define MEROVIN_MODULE_MEROVIN_CFG_H

#include "rowkeeper/row_keeper.h"
#include "config/library.h"
#include "kinds/tables.h"
#include "merovin/merovin.h"
#include "store/table_ops.h"

#define MEROVIN_TABLE_FORWARDS(T)                                                   \
    int Get##T##List(char** json, int* length) override {                           \
        return store::GetList(executor, kinds::T##Table(), json, length, &T##Sizes); \
    }                                                                               \
    int Get##T##Count(int* count) override {                                        \
        return store::GetCount(executor, kinds::T##Table(), count);                \
    }                                                                               \
    int Get##T##Page(char** json, int* length, int page, int pageSize) override {   \
        return store::GetPage(executor, kinds::T##Table(), json, length, page, pageSize, &T##Sizes); \
    }                                                                               \
    int Add##T##List(const char* json, int) override {                              \
        return store::AddList(executor, kinds::T##Table(), json);                   \
    }                                                                               \
    int Add##T(const char* json, int) override {                                    \
        return store::AddOne(executor, kinds::T##Table(), json);                    \
    }                                                                               \
    int Clear##T() override { return store::Clear(executor, kinds::T##Table()); }   \
    int Delete##T(int id) override { return store::Delete(executor, kinds::T##Table(), id); }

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
    IRowKeeper* executor = nullptr;
    // Each table's last list and page sizes, for the next one's buffer.
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) store::TextSizes key##Sizes;
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
};

#undef MEROVIN_TABLE_FORWARDS

#endif
