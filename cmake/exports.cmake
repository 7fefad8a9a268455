# merovin_exports(target dir): the shared library exports only what dir's
# export list names. Linux: exports.map, a GNU ld version script (hidden
# visibility does not cover the standard library's template instances; the
# script does). Windows: exports.def, which also turns off MinGW's export of
# every symbol. Another system says here how its linker takes the list.
function(merovin_exports target dir)
  if(WIN32)
    target_sources(${target} PRIVATE ${dir}/exports.def)
    set_target_properties(${target} PROPERTIES PREFIX "")
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL
      -Wl,--version-script=${dir}/exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/exports.map)
    if(MEROVIN_SANITIZE STREQUAL "")
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  else()
    message(FATAL_ERROR "merovin_exports: no export list form for ${CMAKE_SYSTEM_NAME} (cmake/exports.cmake)")
  endif()
endfunction()
