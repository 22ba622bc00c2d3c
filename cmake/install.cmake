include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS czcs EXPORT czcsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/czcs.h include/czcs.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/czcs DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT czcsTargets NAMESPACE czcs:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/czcs)
configure_package_config_file(cmake/czcsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/czcsConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/czcs)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/czcsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/czcsConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/czcsConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/czcs)
