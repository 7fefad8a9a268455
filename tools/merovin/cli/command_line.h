// The command line of every verb, the fleet's included:
//   merovin [OPTIONS] VERB [ARGUMENTS] [OPTIONS]
//   merovin [OPTIONS] fleet VERB [ARGUMENTS] [OPTIONS]
// Options may stand before or after the verb; "--" ends them. What each verb
// takes is in cli/verb_table.cpp.
#ifndef MEROVIN_TOOL_COMMAND_LINE_H
#define MEROVIN_TOOL_COMMAND_LINE_H

#include "base/invocation.h"

namespace tool {

// Throws UsageError for anything the verb does not take.
Invocation ParseCommandLine(int argc, char** argv);

}  // namespace tool

#endif
