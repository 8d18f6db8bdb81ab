# Installs the build into a fresh prefix, runs the installed coreview on
# every installed example script, then builds and runs an integrator's host
# against it. Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR, and the installation's
# BINDIR, MANDIR and DOCDIR.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
set(prefix ${WORK_DIR}/prefix)
if(NOT EXISTS ${prefix}/${MANDIR}/man1/coreview.1)
  message(FATAL_ERROR "the manual page is not installed")
endif()
file(GLOB examples ${prefix}/${DOCDIR}/examples/*.review)
if(NOT examples)
  message(FATAL_ERROR "no example script is installed")
endif()
foreach(example ${examples})
  execute_process(COMMAND ${prefix}/${BINDIR}/coreview run ${example} RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "the installed coreview fails on ${example} (${rc}): ${err}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/build -G Ninja
                        -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the consumer does not configure against the installed package")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the consumer does not build against the installed package")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message("${out}")
if(rc)
  message(FATAL_ERROR "the consumer could not create the messengers from the installed module")
endif()
