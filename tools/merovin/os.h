// The few operating-system services the tool needs, kept in one place:
// its own path, loading the library, terminals, private temporary files.
#ifndef MEROVIN_TOOL_OS_H
#define MEROVIN_TOOL_OS_H

#include <string>

namespace tool::os {

// Directory of the running executable, "" when it cannot be found.
std::string ExecutableDirectory();

// A loaded shared library. Load returns null and fills error on failure.
void* LoadLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void UnloadLibrary(void* library);

bool StandardErrorIsTerminal();
bool StandardInputIsTerminal();

// A new empty file that only this user can read, under the temporary
// directory; "" on failure.
std::string CreatePrivateTempFile(const std::string& prefix);

// Environment. GetVariable returns false when the variable is not set.
bool GetVariable(const char* name, std::string* value);
void SetVariable(const char* name, const std::string& value);

}  // namespace tool::os

#endif
