// Files that only their owner may read: a study holds a workstation's whole
// security picture, and anyone who can read the file can read the study.
// Part of the platform seam.
//   POSIX: mode 0600, whatever the umask.
//   Windows: a protected DACL (nothing inherited) granting full control to
//   the file's owner (the user the process runs as), SYSTEM and the
//   Administrators group.
#ifndef MEROVIN_PLATFORM_OWNER_ONLY_FILE_H
#define MEROVIN_PLATFORM_OWNER_ONLY_FILE_H

#include <string>

namespace platform {

// Creates path as a new, empty file that is its owner's only from the moment
// it exists. False when path exists already (it is left as it is; *error is
// then empty) or cannot be created (*error says why).
bool CreateOwnerOnlyFile(const std::string& path, std::string* error);

// Readies path for a study about to be opened there: a missing file is made
// as CreateOwnerOnlyFile makes it, never through a link. At an existing name,
// false (*error says why, and what to do) when the study would go where
// another user put it: a symbolic link whose target is missing or empty (the
// study would be new, made through the link), an empty file that another
// user owns or others can write (they would read the study it receives).
// True otherwise, an existing study included, and when the system cannot
// tell (SQLite's own open then decides and says why).
bool ReadyStudyFile(const std::string& path, std::string* error);

// Narrows an empty file the library has just made: POSIX keeps its mode
// unless that grants anything to the group or others, and makes it 0600
// then; Windows makes it anew with the owner-only DACL above.
bool RestrictToOwner(const std::string& path, std::string* error);

}  // namespace platform

#endif
