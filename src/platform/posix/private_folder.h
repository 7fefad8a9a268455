// Folders and files the library writes for itself (the log, the trace) as
// root among users it does not trust, on sshd's StrictModes rules: every
// folder on the way belongs to root or to this process's user and nobody
// else may write it (a sticky folder such as /tmp may lie on the way, and
// hold only a file that exists already, belongs to root or this user and has
// no other name); a link on the way is followed only when root or this user
// made it; a link at the file itself is never followed.
#ifndef MEROVIN_PLATFORM_POSIX_PRIVATE_FOLDER_H
#define MEROVIN_PLATFORM_POSIX_PRIVATE_FOLDER_H

#include <string>

namespace platform {

// Opens path for appending, making the folders it lacks (0700) and the file
// itself (0600) when missing; a file that exists keeps its mode. A
// descriptor, or -1 with *reason set and *refused true when the rules above
// refused the path (false when the system could not do it).
int OpenPrivateForAppending(const std::string& path, std::string* reason, bool* refused);

}  // namespace platform

#endif
