# Runs one script through coreview and checks its JSON state against the
# expected members. Called with -DCOREVIEW= -DCHECK= -DSCRIPT= -DEXPECTED=
# -DOUTPUT= (a folder) -DOBSERVERS=, and -DEXPECT_DIFFERENCE=ON to require
# that the state differs.
get_filename_component(name ${SCRIPT} NAME_WE)
if(EXPECT_DIFFERENCE)
  set(name ${name}-differing)
endif()
set(json ${OUTPUT}/${name}.json)
set(trace ${OUTPUT}/${name}.trace)
file(REMOVE ${json} ${trace})
execute_process(
  COMMAND ${COREVIEW} run ${SCRIPT} --observers ${OBSERVERS} --json ${json} --trace ${trace}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "coreview run ${SCRIPT} exited with ${status}\n${err}\n${out}")
endif()
execute_process(COMMAND ${CHECK} ${json} ${EXPECTED} RESULT_VARIABLE status OUTPUT_VARIABLE differences
                ERROR_VARIABLE err)
if(EXPECT_DIFFERENCE)
  if(NOT status EQUAL 1 OR differences STREQUAL "")
    message(FATAL_ERROR "the state of ${SCRIPT} should differ from ${EXPECTED} (status ${status})\n${err}")
  endif()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "the state of ${SCRIPT} differs from ${EXPECTED}:\n${differences}${err}")
endif()
