// The library's one export.
#include <new>

#include "module/merovin_cfg.h"
#include "module/module_frame.h"

// Makes the store object for the host, settings and log first; the host gets null unless the
// executor was loaded too.
extern "C" __attribute__((visibility("default"))) IMerovinCfg* CreateStudy_Interface() {
    try {
        AttachOnFirstNeed();
        CMerovinCfg* object = new (std::nothrow) CMerovinCfg();
        if (!object) return nullptr;
        if (object->LoadExecutor()) return object;
        object->Release();
    } catch (...) {
    }
    return nullptr;
}
