// A study the executor is about to create is made here first, owner only
// (platform/owner_only_file.h), so that SQLite opens it instead of creating it
// with the umask's mode or the folder's inherited permissions. An existing
// file is left exactly as it is, unless it would put the study where another
// user put it (platform::ReadyStudyFile): then nothing is opened.
#ifndef MEROVIN_ROWKEEPER_NEW_STUDY_FILE_H
#define MEROVIN_ROWKEEPER_NEW_STUDY_FILE_H

#include <string>

namespace rowkeeper {

// Nothing to do for SQLite's in-memory name. When the file cannot be made
// here, SQLite's own open decides and gives its own reason. False, with the
// reason, when the path is refused.
bool CreateNewStudyFile(const std::string& path, std::string* reason);

}  // namespace rowkeeper

#endif
