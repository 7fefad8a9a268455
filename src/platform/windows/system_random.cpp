// The system's cryptographic generator (BCryptGenRandom, bcrypt.dll).
#include "platform/windows/win32.h"

#include <bcrypt.h>
#include <climits>

#include "platform/system_random.h"

namespace platform {

bool SystemRandom(unsigned char* buffer, size_t size) {
    // The generator takes a 32-bit length; a larger size would be cut by the cast and leave the
    // buffer's end unfilled.
    if (size > ULONG_MAX) return false;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace platform
