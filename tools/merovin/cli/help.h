// What the tool says about itself: the overview and each verb's help.
#ifndef MEROVIN_TOOL_HELP_H
#define MEROVIN_TOOL_HELP_H

#include <string>

namespace tool {

std::string ToolHelp();                        // merovin --help
// merovin VERB --help: the tool's for "", the fleet's overview for "fleet";
// "" for an unknown verb.
std::string VerbHelp(const std::string& verb);
std::string UsageLine(const std::string& verb);// one line for error messages; the tool's for ""

}  // namespace tool

#endif
