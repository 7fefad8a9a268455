// merovin version (merovin --version): which build the tool is, which build
// the library it loads is, and the database and JSON libraries in use.
#ifndef MEROVIN_TOOL_VERB_VERSION_H
#define MEROVIN_TOOL_VERB_VERSION_H

#include "study/verb.h"

#include <string>

namespace tool {

int RunVersion(Verb& verb);

// The build mark ("VERSION commit COMMIT") in the bytes of a library file,
// "" when it carries none.
std::string BuildMarkIn(const std::string& fileBytes);

}  // namespace tool

#endif
