// The store's own log lines: when the executor refuses a call, its reason (in
// SQLite's words where SQLite gave one) goes to the log under "Merovin", so a
// host sees why a result code came back. One line number per place of report.
#ifndef MEROVIN_STORE_STORE_LOG_H
#define MEROVIN_STORE_STORE_LOG_H

#include <string>

#include "rowkeeper/row_keeper.h"

namespace store {

constexpr int kOpenStoreLogLine = 230;    // "CMerovinCfg OpenStore Err = ..."
constexpr int kReadOnlyLogLine = 232;     // "CMerovinCfg OpenStore ReadOnly = ..."
constexpr int kOperationLogLine = 235;    // "CMerovinCfg Add<T>List Err = ...", ...
constexpr int kTransactionLogLine = 240;  // "CMerovinCfg BeginTransaction Err = ...", commit

// The executor's text for its last failure, copied; a note when it gave none.
std::wstring ExecutorReason(IRowKeeper* executor);

// Logs "CMerovinCfg <operation> Err = <reason>" at level 1.
void LogFailure(int line, const std::wstring& operation, const std::wstring& reason);

// Logs "CMerovinCfg OpenStore ReadOnly = <reason>" at level 1 when the
// executor's connection can only be read.
void LogIfReadOnly(IRowKeeper* executor);

// "Get" + "Script" + "List" -> L"GetScriptList": a table operation's name.
std::wstring OperationName(const char* verb, const char* tableKey, const char* suffix = "");

}  // namespace store

#endif
