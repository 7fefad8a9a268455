/*
 * Turns the executor's last error or read-only reason into level 1 trace lines, and builds the
 * operation names that callers pass to LogFailure.
 */
#include "store/store_log.h"

#include "components/trace.h"

namespace store {

std::wstring ExecutorReason(IRowKeeper* executor) {
    const wchar_t* reason = executor ? executor->lastError() : nullptr;
    if (!reason || !*reason) return L"the executor gave no reason";
    return reason;
}

void LogFailure(int line, const std::wstring& operation, const std::wstring& reason) {
    TraceWide(1, "Merovin", line, L"CMerovinCfg %ls Err = %ls", operation.c_str(), reason.c_str());
}

// Unlike ExecutorReason, this needs a non-null executor; a null or empty reason logs nothing.
void LogIfReadOnly(IRowKeeper* executor) {
    const wchar_t* reason = executor->readOnlyReason();
    if (reason && *reason) TraceWide(1, "Merovin", kReadOnlyLogLine, L"CMerovinCfg OpenStore ReadOnly = %ls", reason);
}

std::wstring OperationName(const char* verb, const char* tableKey, const char* suffix) {
    std::wstring name;
    // Widened through unsigned char, so a byte above 127 does not become a sign-extended value.
    for (const char* part : {verb, tableKey, suffix})
        for (const char* c = part; *c; ++c) name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return name;
}

}  // namespace store
