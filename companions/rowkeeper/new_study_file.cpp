#include "new_study_file.h"

#include "platform/owner_only_file.h"

namespace rowkeeper {

bool CreateNewStudyFile(const std::string& path, std::string* reason) {
    if (path.empty() || path == ":memory:") return true;
    if (!platform::ReadyStudyFile(path, reason)) return false;
    reason->clear();  // a file that could not be made here: SQLite's own open says why
    return true;
}

}  // namespace rowkeeper
