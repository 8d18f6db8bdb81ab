# Installation: both libraries, the platform's public headers, the resources,
# coreview with its manual page and example scripts, coreview-studio, and a
# package configuration for find_package(VELAfrCollab).
include(CMakePackageConfigHelpers)

install(TARGETS velplatform EXPORT VELAfrCollabTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS VELAfrCollab LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY platform/include/vel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
