# merovin_exports(target dir): the shared library exports only what dir's
# export list names. ELF: exports.map, a version script (hidden visibility
# does not cover the standard library's template instances; the script does).
# Windows: exports.def, which also turns off MinGW's export of every symbol.
function(merovin_exports target dir)
  if(WIN32)
    target_sources(${target} PRIVATE ${dir}/exports.def)
    set_target_properties(${target} PROPERTIES PREFIX "")
  else()
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL
      -Wl,--version-script=${dir}/exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/exports.map)
    if(MEROVIN_SANITIZE STREQUAL "")
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()
