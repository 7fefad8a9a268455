// The library's one export.
#include <new>

#include "module/merovin_cfg.h"

extern "C" __attribute__((visibility("default"))) IMerovinCfg* CreateStudy_Interface() {
    try {
        CMerovinCfg* object = new (std::nothrow) CMerovinCfg();
        if (!object) return nullptr;
        if (object->LoadExecutor()) return object;
        object->Release();
    } catch (...) {
    }
    return nullptr;
}
