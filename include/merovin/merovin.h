// Host interface of the Merovin learning store.
//
// A host loads libmerovin.so / merovin.dll, resolves "CreateStudy_Interface", and talks to the
// returned object only through the virtual operations below, in this order:
// the host relies on slot n being the n-th operation declared here (slots 0-3
// in IICBase, 4-96 in IMerovinCfg). Never delete the object; call Release().
#ifndef MEROVIN_MEROVIN_H
#define MEROVIN_MEROVIN_H

#include <wchar.h>

#include "merovin_version.h"

// Result codes of the table operations. 4 is not used.
enum StudyResult {
    STUDY_OK = 0,
    STUDY_ERR_JSON = 1,     // the JSON text did not convert (either direction)
    STUDY_ERR_DB = 2,       // a statement failed, or a table could not be read
    STUDY_ERR_NOMEM = 3,    // the output buffer could not be allocated
    STUDY_ERR_PAGE = 5,     // page number below 1
    STUDY_ERR_NOTOPEN = 6   // the object holds no executor
};

// IICBase and IMerovinCfg declare no virtual destructor and no overloaded
// virtual, so every compiler lays their slots out in declaration order: a
// host built with MSVC sees the same slots as one built with MinGW, on Windows
// x64 and x86 alike. The calls agree too: on x64 both pass `this` in RCX; on
// x86 both use thiscall (`this` in ECX, the arguments on the stack, popped by
// the callee). wchar_t is UTF-16 on Windows, UTF-32 on Linux. The header is
// C++11 and later.
class IICBase {
public:
    virtual int Init() = 0;                          // slot 0: always 1
    virtual void Release() = 0;                      // slot 1: ends the object
    virtual void FreeBuffer(void* buffer) = 0;       // slot 2: frees a JSON buffer
    virtual bool OpenStore(const wchar_t* path) = 0; // slot 3

protected:
    ~IICBase() = default;
};

// The six adjacent operations of one table: list, count, page, add list, add one, clear.
#define MEROVIN_TABLE_SLOTS(T)                                              \
    virtual int Get##T##List(char** json, int* length) = 0;                 \
    virtual int Get##T##Count(int* count) = 0;                              \
    virtual int Get##T##Page(char** json, int* length, int page,            \
                             int pageSize) = 0;                             \
    virtual int Add##T##List(const char* json, int reserved) = 0;           \
    virtual int Add##T(const char* json, int reserved) = 0;                 \
    virtual int Clear##T() = 0;

#define MEROVIN_DELETE_SLOT(T) virtual int Delete##T(int id) = 0;

class IMerovinCfg : public IICBase {
public:
    MEROVIN_TABLE_SLOTS(TerminalInfo)            // 4-9
    MEROVIN_TABLE_SLOTS(WhiteProcess)            // 10-15
    MEROVIN_TABLE_SLOTS(RunWinWhiteProcess)      // 16-21
    MEROVIN_TABLE_SLOTS(CommonWinWhiteProcess)   // 22-27
    MEROVIN_TABLE_SLOTS(OtherWinWhiteProcess)    // 28-33
    MEROVIN_TABLE_SLOTS(PublicWhiteProcess)      // 34-39
    MEROVIN_TABLE_SLOTS(EnterpriseWhiteProcess)  // 40-45
    MEROVIN_TABLE_SLOTS(NetAccessProcess)        // 46-51
    MEROVIN_TABLE_SLOTS(NetRule)                 // 52-57
    MEROVIN_TABLE_SLOTS(UsbStorage)              // 58-63
    MEROVIN_DELETE_SLOT(TerminalInfo)            // 64
    MEROVIN_DELETE_SLOT(WhiteProcess)            // 65
    MEROVIN_DELETE_SLOT(RunWinWhiteProcess)      // 66
    MEROVIN_DELETE_SLOT(CommonWinWhiteProcess)   // 67
    MEROVIN_DELETE_SLOT(OtherWinWhiteProcess)    // 68
    MEROVIN_DELETE_SLOT(PublicWhiteProcess)      // 69
    MEROVIN_DELETE_SLOT(EnterpriseWhiteProcess)  // 70
    MEROVIN_DELETE_SLOT(NetAccessProcess)        // 71
    MEROVIN_DELETE_SLOT(NetRule)                 // 72
    MEROVIN_DELETE_SLOT(UsbStorage)              // 73
    virtual int BeginTransaction() = 0;          // 74: always 1
    virtual int CommitTransaction() = 0;         // 75: 1, or 0 when the commit failed
    MEROVIN_TABLE_SLOTS(UsbDevice)               // 76-81
    MEROVIN_TABLE_SLOTS(Driver)                  // 82-87
    MEROVIN_TABLE_SLOTS(Script)                  // 88-93
    MEROVIN_DELETE_SLOT(UsbDevice)               // 94
    MEROVIN_DELETE_SLOT(Driver)                  // 95
    MEROVIN_DELETE_SLOT(Script)                  // 96

protected:
    ~IMerovinCfg() = default;
};

// Every table key, in slot order, for hosts and the library to expand over.
#define MEROVIN_FOR_EACH_TABLE(X)                                            \
    X(TerminalInfo) X(WhiteProcess) X(RunWinWhiteProcess)                    \
    X(CommonWinWhiteProcess) X(OtherWinWhiteProcess) X(PublicWhiteProcess)  \
    X(EnterpriseWhiteProcess) X(NetAccessProcess) X(NetRule) X(UsbStorage)   \
    X(UsbDevice) X(Driver) X(Script)

// The library's one export: a new store object, or null.
extern "C" typedef IMerovinCfg* (*CreateStudyInterfaceFn)();
#define MEROVIN_FACTORY_NAME "CreateStudy_Interface"

#endif
