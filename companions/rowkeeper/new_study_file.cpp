/*
 * Makes the database file ahead of SQLite, skipping empty and in-memory names and dropping any
 * failure reason.
 */
#include "new_study_file.h"

#include "platform/owner_only_file.h"

namespace rowkeeper {

void CreateNewStudyFile(const std::string& path) {
    if (path.empty() || path == ":memory:") return;
    std::string reason;
    platform::CreateOwnerOnlyFile(path, &reason);
}

}  // namespace rowkeeper
