# Installation: the platform's libraries with their headers, each under an
# include root of its own as in the build tree, the module, the resources,
# coreview and coreview-studio with their manual pages, their bash and zsh
# completion and the example scripts, and a package configuration for
# find_package(VELAfrCollab). The testing library is never installed.
include(CMakePackageConfigHelpers)

# An installation after a partial build (./run demo builds coreview alone) says what to build
# first, before anything is copied, instead of stopping at the first file that is not there.
set(vel_install_check "set(missing)\n")
foreach(target velframe velservice velnats VELAfrCollab coreview coreview-studio)
  if(TARGET ${target})
    string(APPEND vel_install_check
           "if(NOT EXISTS \"$<TARGET_FILE:${target}>\")\n  list(APPEND missing ${target})\nendif()\n")
  endif()
endforeach()
string(APPEND vel_install_check "if(missing)
  list(JOIN missing \", \" missing)
  message(FATAL_ERROR \"Not built yet: \${missing}. Build everything first \"
                      \"(cmake --build ${CMAKE_BINARY_DIR}), then install again.\")
endif()
")
install(CODE "${vel_install_check}")

set(vel_installed velframe velservice velplatform)
install(DIRECTORY platform/include/vel platform/frame/include/vel
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VELAfrCollab/frame)
install(DIRECTORY platform/service/include/vel
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VELAfrCollab/service)
if(TARGET velnats)
  list(APPEND vel_installed velnats)
  install(DIRECTORY platform/transport/include/vel
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VELAfrCollab/nats)
endif()
install(TARGETS ${vel_installed} EXPORT VELAfrCollabTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS VELAfrCollab LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/VELAfrCollab/resources)
if(TARGET coreview)
  install(TARGETS coreview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES host/cli/coreview.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The scripts of the tests, one per synchronization, are its examples.
  install(DIRECTORY tests/host/scripts/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          FILES_MATCHING PATTERN "*.review")
endif()
if(TARGET coreview-studio)
  install(TARGETS coreview-studio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES host/studio/coreview-studio.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# bash-completion finds a command's completion by the command's name, zsh by
# the #compdef line of _coreview: both programs ask the program itself.
foreach(program coreview coreview-studio)
  if(TARGET ${program})
    install(FILES host/completion/coreview.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  endif()
endforeach()
if(TARGET coreview OR TARGET coreview-studio)
  install(FILES host/completion/_coreview DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()

install(EXPORT VELAfrCollabTargets NAMESPACE VELAfrCollab::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VELAfrCollab)
configure_package_config_file(cmake/VELAfrCollabConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VELAfrCollabConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VELAfrCollab)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VELAfrCollabConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VELAfrCollabConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VELAfrCollabConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VELAfrCollab)
