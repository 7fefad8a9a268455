// The tool's calls of the operating system go through the platform seam's
// program services (src/platform/program.h), which the tool calls os::.
#ifndef MEROVIN_TOOL_OS_H
#define MEROVIN_TOOL_OS_H

#include "platform/program.h"

namespace tool {
namespace os = platform::program;
}  // namespace tool

#endif
