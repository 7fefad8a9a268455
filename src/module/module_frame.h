// The library's own directory, and the log component attached on first need.
#ifndef MEROVIN_MODULE_MODULE_FRAME_H
#define MEROVIN_MODULE_MODULE_FRAME_H

#include <string>

#include "components/trace_sink.h"

// The directory of the library's own file, without a trailing separator; empty
// when the file name is unknown or has no separator.
std::wstring ModuleDirectory();
// The directory, one separator and file: where a companion library is looked for.
std::wstring CompanionPath(const wchar_t* file);

// 1 when the log library is loaded (now or before), 0 when loading failed.
int LoadTraceSinkLibrary(const wchar_t* path);
// The log object, asked for once per process and named "Merovin"; or null.
ITraceSink* AttachTraceSink();

// Reads the settings, attaches the log component and reports a code page
// setting that names none; once per process, on the first need (the factory).
// Safe to call from any thread; later calls return at once.
void AttachOnFirstNeed();

#endif
