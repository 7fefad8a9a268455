// The version of the Merovin host interface and library this header comes
// with. The build reads its version from here (CMakeLists.txt), so the
// packages, the Windows VERSIONINFO and the tool all carry these numbers;
// which build a binary is (its build number and commit) the binary itself
// says: `merovin --version` shows both for the tool and the library it loads.
#ifndef MEROVIN_MEROVIN_VERSION_H
#define MEROVIN_MEROVIN_VERSION_H

#define MEROVIN_VERSION_MAJOR 1
#define MEROVIN_VERSION_MINOR 0
#define MEROVIN_VERSION_PATCH 0
#define MEROVIN_VERSION_STRING "1.0.0"

#endif
