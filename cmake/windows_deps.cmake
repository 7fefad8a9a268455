# The Windows build's third-party code, compiled from upstream sources as
# static libraries: Debian ships no MinGW builds of JsonCpp or SQLCipher.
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
foreach(needed jsoncpp/jsoncpp.cpp sqlcipher/sqlite3.c libtomcrypt/sources.txt)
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

# LibTomCrypt in its default configuration: sqlite3.c includes tomcrypt.h with
# the same (empty) set of LTC_ macros, so both agree on every struct layout.
file(STRINGS "${deps}/libtomcrypt/sources.txt" tomcrypt_files)
list(TRANSFORM tomcrypt_files PREPEND "${deps}/")
add_library(tomcrypt_static STATIC ${tomcrypt_files})
target_include_directories(tomcrypt_static SYSTEM PUBLIC "${deps}/libtomcrypt/src/headers")
target_compile_options(tomcrypt_static PRIVATE ${third_party_options})

add_library(sqlcipher_static STATIC "${deps}/sqlcipher/sqlite3.c")
target_include_directories(sqlcipher_static SYSTEM PUBLIC "${deps}/sqlcipher")
target_compile_definitions(sqlcipher_static
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_LIBTOMCRYPT SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1
          SQLITE_EXTRA_INIT=sqlcipher_extra_init SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown)
# v4.9.0 uses uint64_t before anything has included <stdint.h> on MinGW.
target_compile_options(sqlcipher_static PRIVATE ${third_party_options} -include stdint.h)
target_link_libraries(sqlcipher_static PUBLIC tomcrypt_static)
# The name the Linux build's pkg-config import has, so that targets link one name.
add_library(PkgConfig::SQLCIPHER ALIAS sqlcipher_static)
