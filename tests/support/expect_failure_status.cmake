# Runs PROGRAM (under EMULATOR, if any) with a test that fails on purpose and
# checks that it says so and exits with status 1.
set(ENV{MEROVIN_PROBE_FAIL} 1)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 1 OR NOT out MATCHES "\\[  FAILED  \\] ExitStatus\\.FailsWhenAsked")
  message(FATAL_ERROR "a failing test ended with status '${status}', output:\n${out}")
endif()
