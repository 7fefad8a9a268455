// What one push carries: every item of a study database or of a bundle,
// one per identity per table, and the workstation's own id.
#ifndef MEROVIN_TOOL_FLEET_SNAPSHOT_H
#define MEROVIN_TOOL_FLEET_SNAPSHOT_H

#include "fleet_db.h"

#include "study/session.h"

#include <string>
#include <vector>

namespace fleet {

struct Snapshot {
    std::string onlyId;             // TerminalInfo's "onlyid", "" when absent
    std::string kind;               // "study" or "bundle"
    std::vector<StagedItem> items;  // in slot order, then in the source's order; the last of equal items wins
};

// The path is checked as the reading verbs check a study (a missing, empty or
// plain file is refused and left as it is). JSON text is read as a bundle
// (verified with MEROVIN_BUNDLE_KEY when that is set), anything else is
// opened as a study through the library, read-only. Throws tool::ToolError.
Snapshot ReadSnapshot(tool::Session& session, const std::string& path);

}  // namespace fleet

#endif
