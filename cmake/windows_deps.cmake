# The Windows build's third-party code, compiled from upstream sources as
# static libraries: Debian ships no MinGW builds of JsonCpp or SQLCipher.
# SQLCipher's cryptography is the system's (CNG, bcrypt.dll) through our own
# provider (companions/rowkeeper/windows); the archive's LibTomCrypt is unused.
# MEROVIN_WINDOWS_DEPS is the windows-deps tarball or its unpacked folder.
set(MEROVIN_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/../shared/windows/windows-deps.tar.xz"
    CACHE PATH "The windows-deps tarball, or the folder it unpacks to")

get_filename_component(deps_given "${MEROVIN_WINDOWS_DEPS}" ABSOLUTE)
if(IS_DIRECTORY "${deps_given}")
  set(deps "${deps_given}")
elseif(EXISTS "${deps_given}")
  set(unpacked "${CMAKE_BINARY_DIR}/windows-deps-src")
  if(NOT EXISTS "${unpacked}/windows-deps/VERSIONS" OR "${deps_given}" IS_NEWER_THAN "${unpacked}/windows-deps/VERSIONS")
    file(REMOVE_RECURSE "${unpacked}")
    file(ARCHIVE_EXTRACT INPUT "${deps_given}" DESTINATION "${unpacked}")
  endif()
  set(deps "${unpacked}/windows-deps")
else()
  message(FATAL_ERROR "MEROVIN_WINDOWS_DEPS is '${MEROVIN_WINDOWS_DEPS}', which does not exist. "
    "Give the windows-deps tarball or its unpacked folder (-DMEROVIN_WINDOWS_DEPS=...).")
endif()
foreach(needed jsoncpp/jsoncpp.cpp sqlcipher/sqlite3.c)
  if(NOT EXISTS "${deps}/${needed}")
    message(FATAL_ERROR "${deps} holds no ${needed}: MEROVIN_WINDOWS_DEPS must name the windows-deps tarball or folder")
  endif()
endforeach()

# Third-party code keeps its own warnings out of ours.
set(third_party_options -w -O2)

# The amalgamation has one header for what the installed library spreads over
# several: each of those names leads to it.
set(json_headers "${CMAKE_BINARY_DIR}/windows-deps-include")
foreach(header allocator assertions config forwards json_features reader value version writer)
  file(WRITE "${json_headers}/json/${header}.h" "#include \"${deps}/jsoncpp/json/json.h\"\n")
endforeach()
add_library(jsoncpp_static STATIC "${deps}/jsoncpp/jsoncpp.cpp")
target_include_directories(jsoncpp_static SYSTEM PUBLIC "${deps}/jsoncpp" "${json_headers}")
target_compile_options(jsoncpp_static PRIVATE ${third_party_options})
add_library(JsonCpp::JsonCpp ALIAS jsoncpp_static)

# SQLCipher's provider interface (the provider struct and the algorithm
# numbers) exactly as the sqlite3.c being built declares it: SQLCipher keeps
# it in an internal header that its amalgamation inlines.
file(READ "${deps}/sqlcipher/sqlite3.c" sqlcipher_source)
string(FIND "${sqlcipher_source}" "#define SQLCIPHER_HMAC_SHA1 0" interface_start)
string(FIND "${sqlcipher_source}" "  sqlcipher_provider *next;\n};" interface_end)
if(interface_start EQUAL -1 OR interface_end EQUAL -1 OR interface_end LESS interface_start)
  message(FATAL_ERROR "${deps}/sqlcipher/sqlite3.c does not declare struct sqlcipher_provider as "
    "SQLCipher 4.9.0 does: the Windows build's crypto provider is written against that version")
endif()
math(EXPR interface_length "${interface_end} - ${interface_start} + 30")
string(SUBSTRING "${sqlcipher_source}" ${interface_start} ${interface_length} sqlcipher_interface)
unset(sqlcipher_source)
set(provider_header "${CMAKE_BINARY_DIR}/windows-deps-include/sqlcipher_provider.h")
set(provider_header_text "// Generated from ${deps}/sqlcipher/sqlite3.c by cmake/windows_deps.cmake.
#ifndef ROWKEEPER_SQLCIPHER_PROVIDER_H
#define ROWKEEPER_SQLCIPHER_PROVIDER_H
${sqlcipher_interface}
#endif
")
# Rewritten only when it changes, so that a reconfigure rebuilds nothing.
if(EXISTS "${provider_header}")
  file(READ "${provider_header}" provider_header_old)
endif()
if(NOT provider_header_old STREQUAL provider_header_text)
  file(WRITE "${provider_header}" "${provider_header_text}")
endif()

# The provider is our code (our warnings apply); sqlite3.c calls its setup
# function, so it links after SQLCipher, with bcrypt.dll behind it.
set(cng_provider_dir "${PROJECT_SOURCE_DIR}/companions/rowkeeper/windows")
add_library(rowkeeper_cng_provider STATIC "${cng_provider_dir}/cng_provider.cpp")
target_include_directories(rowkeeper_cng_provider PUBLIC "${cng_provider_dir}" "${CMAKE_BINARY_DIR}/windows-deps-include")
target_include_directories(rowkeeper_cng_provider SYSTEM PRIVATE "${deps}/sqlcipher")
target_link_libraries(rowkeeper_cng_provider PUBLIC bcrypt)

# Wine answers a ReadFile at an offset (OVERLAPPED, SQLite's default) with a
# round trip to wineserver, about 37 us against 4 us for a seek and a plain
# ReadFile: under Wine that, not the crypto, is most of a scan. On Windows
# both are one kernel call each, the seek one more per page, so the default
# stays SQLite's; ON gives Wine's test runs and benchmarks their speed.
option(MEROVIN_WIN32_SEEK_READS "SQLite reads and writes with a seek and a plain ReadFile/WriteFile (SQLITE_WIN32_NO_OVERLAPPED)" OFF)
add_library(sqlcipher_static STATIC "${deps}/sqlcipher/sqlite3.c")
if(MEROVIN_WIN32_SEEK_READS)
  target_compile_definitions(sqlcipher_static PRIVATE SQLITE_WIN32_NO_OVERLAPPED)
endif()
target_include_directories(sqlcipher_static SYSTEM PUBLIC "${deps}/sqlcipher")
target_compile_definitions(sqlcipher_static
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_CUSTOM=rowkeeper_cng_setup SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1
          SQLITE_EXTRA_INIT=sqlcipher_extra_init SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown)
# v4.9.0 uses uint64_t before anything has included <stdint.h> on MinGW.
target_compile_options(sqlcipher_static PRIVATE ${third_party_options} -include stdint.h)
target_link_libraries(sqlcipher_static PUBLIC rowkeeper_cng_provider)
# The name the Linux build's pkg-config import has, so that targets link one name.
add_library(PkgConfig::SQLCIPHER ALIAS sqlcipher_static)
