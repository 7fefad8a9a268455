// Random bytes from the system's generator, for seeding what needs
// unpredictable input. Part of the platform seam.
#ifndef MEROVIN_PLATFORM_SYSTEM_RANDOM_H
#define MEROVIN_PLATFORM_SYSTEM_RANDOM_H

#include <cstddef>

namespace platform {
// Fills size bytes; false (buffer contents unspecified) when the system refuses.
bool SystemRandom(unsigned char* buffer, size_t size);
}  // namespace platform

#endif
