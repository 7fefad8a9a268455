# cmake -DBUILD_DIR=... -DHOST_SOURCE=... -DWORK_DIR=... -P install_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message("${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/host -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run(${WORK_DIR}/host/tiny_host ${WORK_DIR}/study.db)
# The host's own install, with the three libraries laid out beside it by
# install(IMPORTED_RUNTIME_ARTIFACTS): the host runs the copy it carries.
run(${CMAKE_COMMAND} --install ${WORK_DIR}/host --prefix ${WORK_DIR}/host-prefix)
file(GLOB laid_out ${WORK_DIR}/host-prefix/bin/lib*.so)
list(LENGTH laid_out count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "the host's install holds ${count} libraries, not the three: ${laid_out}")
endif()
run(${WORK_DIR}/host-prefix/bin/tiny_host ${WORK_DIR}/study-beside.db ${WORK_DIR}/host-prefix/bin/libmerovin.so)
message("install check: every step done")
