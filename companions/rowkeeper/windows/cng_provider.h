// SQLCipher's crypto on Windows from the system's own CNG (bcrypt.dll):
// AES-256-CBC, HMAC-SHA1/256/512, PBKDF2 and the system's random generator.
// The Windows build compiles sqlite3.c with SQLCIPHER_CRYPTO_CUSTOM naming
// rowkeeper_cng_setup, so SQLCipher registers this provider as its default.
#ifndef ROWKEEPER_WINDOWS_CNG_PROVIDER_H
#define ROWKEEPER_WINDOWS_CNG_PROVIDER_H

// SQLCipher's provider interface, taken from the sqlite3.c it is built with
// (cmake/windows_deps.cmake writes it), so both agree on its layout.
#include "sqlcipher_provider.h"

extern "C" int rowkeeper_cng_setup(sqlcipher_provider* provider);

#endif
