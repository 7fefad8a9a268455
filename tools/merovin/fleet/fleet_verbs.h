// merovin fleet VERB --fleet STORE [ARGUMENTS] [OPTIONS]: the studies of many
// workstations in one store. The command line is the tool's own
// (cli/command_line.cpp); the verbs are "fleet push", "fleet hosts", ...
#ifndef MEROVIN_TOOL_FLEET_FLEET_VERBS_H
#define MEROVIN_TOOL_FLEET_FLEET_VERBS_H

#include "study/session.h"

namespace fleet {

// The exit status of the fleet verb session.invocation() names.
int RunFleetVerb(tool::Session& session);

}  // namespace fleet

#endif
