# SPDX-License-Identifier: BSD-3-Clause
# API reference: HTML from the public headers' comments with Doxygen, as
# the target `docs` (build/<preset>/docs/html/index.html).  Warnings are
# errors, so an undocumented public name fails the build of the target;
# the test suite builds it too (test `docs`).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(CZCS_DOXYGEN_OUTPUT ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND ${DOXYGEN_EXECUTABLE} ${PROJECT_BINARY_DIR}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference (Doxygen) in ${CZCS_DOXYGEN_OUTPUT}/html"
    VERBATIM)
  if(CZCS_BUILD_TESTS)
    add_test(NAME docs COMMAND ${DOXYGEN_EXECUTABLE} ${PROJECT_BINARY_DIR}/Doxyfile
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  endif()
elseif(CZCS_BUILD_TESTS)
  add_test(NAME docs COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: doxygen not found (install doxygen)")
  set_tests_properties(docs PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
endif()
