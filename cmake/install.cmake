# SPDX-License-Identifier: BSD-3-Clause
# Installation: libraries, headers, the Fortran interface module source,
# a CMake package exporting czcs::czcs and a pkg-config file.
include(CMakePackageConfigHelpers)

set(CZCS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/czcs)
set(czcs_install_targets czcs)
if(TARGET czcs_static)
  list(APPEND czcs_install_targets czcs_static)
endif()

install(TARGETS ${czcs_install_targets} EXPORT czcsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/czcs.h include/czcs.hpp include/czcs_interfaces.f90
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/czcs DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT czcsTargets NAMESPACE czcs:: DESTINATION ${CZCS_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/czcsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/czcsConfig.cmake
  INSTALL_DESTINATION ${CZCS_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/czcsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/czcsConfig.cmake ${PROJECT_BINARY_DIR}/czcsConfigVersion.cmake
        DESTINATION ${CZCS_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the file's own place, so that an
# installed tree can be moved (and cmake --install --prefix works).
file(RELATIVE_PATH CZCS_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(CZCS_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(CZCS_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(CZCS_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(CZCS_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/czcs.pc.in ${PROJECT_BINARY_DIR}/czcs.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/czcs.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
