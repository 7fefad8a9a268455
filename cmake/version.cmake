# The version, written once: in the host header (include/merovin/merovin_version.h),
# which hosts compile without a build. merovin_header_version(out) reads it for
# project(); everything else (VERSIONINFO, the packages, the tool) takes
# PROJECT_VERSION.
#
# Which build a binary is, after project(): merovin_build_identity() sets
#   MEROVIN_COMMIT          the commit (git at configure time; in a source
#                           archive made by `git archive`, cmake/source_commit.txt;
#                           else "unknown")
#   MEROVIN_BUILD_NUMBER    MEROVIN_BUILD_NUMBER from the environment (a CI's run
#                           number), else the commit count, else 0
#   MEROVIN_BUILD_VERSION   PROJECT_VERSION.MEROVIN_BUILD_NUMBER: FILEVERSION, the
#                           packages' version
#   MEROVIN_SOURCE_DATE_EPOCH  the commit's time, for reproducible packages
# and writes version/merovin_build.h (MEROVIN_BUILD_VERSION, MEROVIN_BUILD_COMMIT)
# into the build folder, for the tool and the library's build mark.

function(merovin_header_version out)
  set(header ${CMAKE_CURRENT_SOURCE_DIR}/include/merovin/merovin_version.h)
  set(parts)
  foreach(part MAJOR MINOR PATCH)
    file(STRINGS ${header} line REGEX "^#define MEROVIN_VERSION_${part} [0-9]+$")
    string(REGEX REPLACE "^#define MEROVIN_VERSION_${part} " "" number "${line}")
    if(NOT number MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${header}: no '#define MEROVIN_VERSION_${part} N' line")
    endif()
    list(APPEND parts ${number})
  endforeach()
  list(JOIN parts "." version)
  file(STRINGS ${header} line REGEX "^#define MEROVIN_VERSION_STRING ")
  if(NOT line STREQUAL "#define MEROVIN_VERSION_STRING \"${version}\"")
    message(FATAL_ERROR "${header}: MEROVIN_VERSION_STRING must be \"${version}\", as the numbers say")
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()

function(merovin_build_identity)
  set(commit "")
  set(count "")
  set(epoch "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only the source's own repository: a source archive unpacked inside
    # another repository is not that repository's commit.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source "${PROJECT_SOURCE_DIR}" REALPATH)
  endif()
  if(GIT_FOUND AND top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%H%n%ct
                    OUTPUT_VARIABLE head RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed AND head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
      set(commit ${CMAKE_MATCH_1})
      set(epoch ${CMAKE_MATCH_2})
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-list --count HEAD
                      OUTPUT_VARIABLE count ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      # A new commit or checkout configures again, so the identity never lags.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
                      OUTPUT_VARIABLE git_dir ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      foreach(file HEAD logs/HEAD)
        if(EXISTS ${git_dir}/${file})
          set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/${file})
        endif()
      endforeach()
    endif()
  endif()
  if(NOT commit)
    # `git archive` writes the commit and its time into this file (.gitattributes).
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/source_commit.txt line LIMIT_COUNT 1)
    if(line MATCHES "^([0-9a-f]+) ([0-9]+)$")
      set(commit ${CMAKE_MATCH_1})
      set(epoch ${CMAKE_MATCH_2})
    else()
      set(commit unknown)
      message(STATUS "No git and no archived commit: this build says commit 'unknown'")
    endif()
  endif()
  if(DEFINED ENV{MEROVIN_BUILD_NUMBER} AND NOT "$ENV{MEROVIN_BUILD_NUMBER}" STREQUAL "")
    set(count $ENV{MEROVIN_BUILD_NUMBER})
  endif()
  if(count STREQUAL "")
    set(count 0)
  endif()
  # FILEVERSION holds four 16-bit numbers.
  if(NOT count MATCHES "^[0-9]+$" OR count GREATER 65535)
    message(FATAL_ERROR "The build number '${count}' must be a whole number from 0 to 65535 "
                        "(FILEVERSION's fourth field): set MEROVIN_BUILD_NUMBER to one")
  endif()
  if(epoch STREQUAL "" AND DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  endif()
  set(MEROVIN_COMMIT ${commit} PARENT_SCOPE)
  set(MEROVIN_BUILD_NUMBER ${count} PARENT_SCOPE)
  set(MEROVIN_BUILD_VERSION ${PROJECT_VERSION}.${count} PARENT_SCOPE)
  set(MEROVIN_SOURCE_DATE_EPOCH "${epoch}" PARENT_SCOPE)
  # For scripts/package, which reads the build folder's cache.
  set(MEROVIN_BUILD_VERSION ${PROJECT_VERSION}.${count} CACHE INTERNAL "the build's four-part version")
  set(MEROVIN_COMMIT ${commit} CACHE INTERNAL "the commit built")
  set(MEROVIN_SOURCE_DATE_EPOCH "${epoch}" CACHE INTERNAL "the commit's time")
  set(MEROVIN_BUILD_VERSION ${PROJECT_VERSION}.${count})
  set(MEROVIN_COMMIT ${commit})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/merovin_build.h.in ${PROJECT_BINARY_DIR}/version/merovin_build.h @ONLY)
  message(STATUS "Merovin ${MEROVIN_BUILD_VERSION}, commit ${commit}")
endfunction()

# Two builds of one commit give the same bytes: no build folder or source path
# in the objects (__FILE__, debug information), no link time in a PE header.
function(merovin_reproducible_build)
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endfunction()

# The build mark in the library's file: a what-string ("@(#)") that
# `merovin --version` reads from the file it loaded, since the library's
# interface has no slot for it.
function(merovin_build_mark target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/build_mark.c)
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/version)
endfunction()
