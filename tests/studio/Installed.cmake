# Installs the build into a fresh prefix and plays a script with the
# installed coreview-studio, no display given: it finds its module, its
# documents and its offscreen screen in the prefix. Arguments: BUILD_DIR,
# WORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
file(WRITE ${WORK_DIR}/s.review "start\nleader open Gearbox\nexpect observer2 currentWindow Gearbox\n")
execute_process(
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VEL_RESOURCE_DIR
          ${WORK_DIR}/prefix/bin/coreview-studio run ${WORK_DIR}/s.review --screenshots ${WORK_DIR}/pictures
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "the installed coreview-studio failed (${rc}):\n${err}\n${out}")
endif()
if(NOT EXISTS ${WORK_DIR}/pictures/002-observer2.png)
  message(FATAL_ERROR "the installed coreview-studio drew no picture")
endif()
