#include "module/merovin_cfg.h"

#include "components/trace.h"
#include "module/module_frame.h"
#include "platform/platform.h"
#include "store/hand_out_buffer.h"
#include "store/store.h"
#include "store/store_log.h"

void CMerovinCfg::Release() {
    if (executor) {
        executor->release();  // before its library is unloaded by the destructor
        executor = nullptr;
    }
    // The factory made the object with new, so it ends itself here; no member may be touched after
    // this.
    delete this;
}

void CMerovinCfg::FreeBuffer(void* buffer) { store::HandOutBuffer::ReleaseHandedOut(buffer); }

bool CMerovinCfg::OpenStore(const wchar_t* path) {
    try {
        std::lock_guard<std::mutex> guard(openLock_);
        hasPath_ = path != nullptr;
        lastPath_ = path ? path : L"";
        const bool opened = OpenAt(path);
        open_.store(opened, std::memory_order_release);
        return opened;
    } catch (...) {
        return false;
    }
}

bool CMerovinCfg::OpenAt(const wchar_t* path) {
    const std::wstring& key = platform::CurrentSettings().storeKey;
    if (key.empty()) {
        if (executor) executor->close();  // nothing of a store opened before stays reachable
        store::LogFailure(store::kOpenStoreLogLine, L"OpenStore",
                          L"MEROVIN_STORE_KEY is set but empty: nothing was opened; set it to the study's "
                          L"key, or unset it for the built-in key");
        return false;
    }
    return store::OpenStore(executor, path, key);
}

IRowKeeper* CMerovinCfg::Opened() {
    if (!executor || open_.load(std::memory_order_acquire)) return executor;
    try {
        std::lock_guard<std::mutex> guard(openLock_);
        if (!open_.load(std::memory_order_relaxed) && hasPath_)
            open_.store(OpenAt(lastPath_.c_str()), std::memory_order_release);
    } catch (...) {
        // Not opened: the operation fails as it would have.
    }
    return executor;
}

int CMerovinCfg::BeginTransaction() { return store::BeginTransaction(Opened()); }

int CMerovinCfg::CommitTransaction() { return store::CommitTransaction(Opened()); }

bool CMerovinCfg::LoadExecutor() {
    if (executor) return true;
    init(CompanionPath(platform::kRowKeeperFileName).c_str());
    auto create = reinterpret_cast<CreateRowKeeperFn>(
        handle ? platform::FindExport(handle, ROWKEEPER_EXPORT_NAME) : nullptr);
    if (create) {
        executor = create();
        if (executor) return true;
        TraceNarrow(1, "Merovin", 139, "CMerovinCfg CreateRowKeeper() Err = %d!", platform::LastError());
        return false;
    }
    const int error = platform::LastError();
    TraceNarrow(1, "Merovin", 145, "CMerovinCfg Get CreateRowKeeper Err = %d!", error);
    if (!CurrentTraceSink())
        TellDebugOutput(L"no usable executor: CreateRowKeeper cannot be had from " +
                        CompanionPath(platform::kRowKeeperFileName) + L" (error " + std::to_wstring(error) +
                        L"); no object is made. Put the executor beside the library.");
    return false;
}
