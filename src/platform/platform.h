// The one seam between the library and the operating system. Everything the
// library needs of the OS goes through here; nothing else includes an OS header.
#ifndef MEROVIN_PLATFORM_PLATFORM_H
#define MEROVIN_PLATFORM_PLATFORM_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- loadable modules -------------------------------------------------------
using ModuleHandle = void*;

// Loads the library at path; null on failure, with LastError() set. On
// POSIX a file that is not regular, that belongs to another user than root or
// this process's, or that group or others can write is refused (LastError()
// EACCES): whoever can change it would run code as this process. On Windows
// the library's own imports are looked for beside it and in System32 only,
// never in the host's folders.
ModuleHandle LoadModule(const std::wstring& path);
// What the last LoadModule (of the process) said beside its result: why it
// refused the file (it returned null), or on Windows that the system lacks
// the safe search order and the library was loaded the old way; empty when
// there is nothing to say.
std::wstring LoadModuleNote();
// Resolves an export; null when missing, with LastError() set (ENOSYS on
// POSIX, ERROR_PROC_NOT_FOUND on Windows).
void* FindExport(ModuleHandle module, const char* name);
void FreeModule(ModuleHandle module);
// The error code of the last failed call of this seam on this thread
// (errno on POSIX: ENOENT for a missing file).
int LastError();
// Records the module this code is linked into, at attach: on Windows its
// handle (DllMain's), on POSIX its absolute path, taken while the working
// directory is still the one the host loaded it from. Loads nothing and
// writes nothing, so that it may run under Windows' loader lock.
void RecordOwnModule(ModuleHandle module);
// Absolute path of the file this code was linked into, never truncated, the
// same at every call; empty when unknown.
std::wstring OwnModulePath();

// Companion file names and the path separator of this system.
extern const wchar_t kPathSeparator;
extern const wchar_t* const kTraceSinkFileName;
extern const wchar_t* const kRowKeeperFileName;

// ---- settings (read once, from the environment) ----------------------------
struct Settings {
    std::wstring storeKey;      // MEROVIN_STORE_KEY, default "pudo7364"; empty when set but empty
    std::string codePage;       // MEROVIN_CODEPAGE; empty: the system's default code page
    std::string debugOutput;    // MEROVIN_DEBUG_OUTPUT: "", "stderr" or a file path
    size_t maxItems;            // MEROVIN_MAX_ITEMS: items one list document may hold, default 10000000
    size_t maxItemBytes;        // MEROVIN_MAX_ITEM_BYTES: bytes of one item's text, default 67108864 (64 MiB)
    // The count settings above that were given but could not be used: the
    // name and the text given (the default is in force), for attach to report.
    std::vector<std::pair<std::string, std::wstring>> refusedCounts;
};
// Reads the environment the first time it is called (attach calls it first).
const Settings& CurrentSettings();
// Re-reads the environment; for tests that change a setting in-process.
void ReloadSettings();

// ---- ANSI code page <-> wide text -------------------------------------------
// Narrow bytes in the configured code page to wide characters, as
// MultiByteToWideChar with flags 0 gives them. Converts every byte, embedded
// zeros included.
std::wstring AnsiToWide(const char* text, size_t length);
// Wide characters to the configured code page, as WideCharToMultiByte with
// flags 0 gives them; characters it lacks become '?'.
std::string WideToAnsi(const wchar_t* text, size_t length);
// UTF-8 text, as the database keeps it, in the configured code page: into out,
// the same bytes as WideToAnsi of its Utf8ToWide conversion. Where the code
// page lets the bytes stand (ASCII in a code page that writes ASCII as it is,
// valid UTF-8 in UTF-8) they are copied, with no wide text in between.
void Utf8ToAnsi(const char* text, size_t length, std::string& out);
// True when Utf8ToAnsi gives the bytes themselves: ASCII text in a code page
// that writes ASCII as it is, or valid UTF-8 in UTF-8.
bool Utf8StandsAsAnsi(const char* text, size_t length);
// True when the code page writes every ASCII character as that same byte
// (UTF-7 does not: '+' becomes "+-").
bool AsciiStandsAsAnsi();
// Makes the named code page the ANSI code page: on every system a Windows code
// page ("CP936", "936", "WINDOWS-1252", "UTF-8", "65001"), on POSIX also any
// other name iconv knows. The empty name is the default code page. False when
// the name is unknown, or names an encoding that writes ASCII text with zero
// bytes (a wide encoding: *unfit is then true); the default code page is then
// in force.
bool SetAnsiCodePage(const std::string& name, bool* unfit = nullptr);
// What the default code page is, for messages: "UTF-8", "the ANSI code page".
extern const char* const kDefaultCodePageName;

// ---- memory -------------------------------------------------------------------
// Tells the system that the size bytes at block, fresh memory of a large
// buffer about to be written once from start to end, are best backed by large
// pages (fewer faults, less zeroing and unmapping work). Advice only: nothing
// changes if the system cannot follow it, and no byte of the block changes.
void AdviseLargeBuffer(void* block, size_t size);
// By how much a large buffer that grows is best grown at once: where memory
// never touched costs nothing (POSIX: pages are backed only when written),
// a wide step saves copies; where a block counts against the system's commit
// limit as soon as it is had (Windows), doubling keeps it near its need.
size_t LargeBufferGrowth();
// A block that grows where it stands: size bytes of address space reserved,
// none of it backed, so that growing it never copies it. Null when it cannot
// be had, and always on POSIX, where the heap's wide steps already leave the
// unused end unbacked.
void* ReserveGrowingBlock(size_t size);
// Backs the first size bytes of a reserved block (at most what it reserved);
// false when the system cannot back them.
bool CommitGrowingBlock(void* block, size_t size);
// Releases a block ReserveGrowingBlock gave and returns true; returns false
// and leaves it alone for any other pointer (a heap block, null).
bool ReleaseGrowingBlock(void* block);

// ---- debugger output ----------------------------------------------------------
// True when MEROVIN_DEBUG_OUTPUT names a target; callers skip all work when false.
bool DebugOutputEnabled();
// Writes wide text to the debugger output (UTF-8 in the target).
void DebugOutput(const wchar_t* text);

}  // namespace platform

#endif
