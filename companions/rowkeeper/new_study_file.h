// A study the executor is about to create is made here first, owner only
// (platform/owner_only_file.h), so that SQLite opens it instead of creating it
// with the umask's mode or the folder's inherited permissions. An existing
// file is left exactly as it is.
#ifndef MEROVIN_ROWKEEPER_NEW_STUDY_FILE_H
#define MEROVIN_ROWKEEPER_NEW_STUDY_FILE_H

#include <string>

namespace rowkeeper {

// Nothing to do for SQLite's in-memory name. When the file cannot be made
// here, SQLite's own open decides and gives its own reason.
void CreateNewStudyFile(const std::string& path);

}  // namespace rowkeeper

#endif
