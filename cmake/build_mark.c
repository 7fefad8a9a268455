/* The library's build, as a what-string in its file: "@(#)merovin library
   VERSION commit COMMIT". The interface has no slot to ask it, so
   `merovin --version` reads it from the file the library was loaded from. */
#include "merovin_build.h"

__attribute__((used)) static const char merovin_build_mark[] =
    MEROVIN_BUILD_MARK_PREFIX MEROVIN_BUILD_VERSION " commit " MEROVIN_BUILD_COMMIT;
