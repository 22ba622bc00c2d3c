# SPDX-License-Identifier: BSD-3-Clause
# The documentation site, as the target `docs` (HTML in
# build/<preset>/docs/html/index.html): Doxygen's XML of the public headers,
# then Sphinx over docs/ (the Markdown guide, the Python API from the
# docstrings of the built package, the C and C++ API through Breathe).
# Warnings are errors in both: an undocumented public name, a reference
# that does not resolve or a page that does not parse fails the build.  The
# test suite builds it too (test `docs`).  Without the Sphinx packages, or
# without the Python module to document, only Doxygen runs and the test
# reports itself skipped.
find_package(Doxygen QUIET)
set(czcs_sphinx_ok FALSE)
if(TARGET _czcs)
  execute_process(
    COMMAND ${CZCS_PYTHON_EXECUTABLE} -c "import sphinx, myst_parser, breathe, sphinx_rtd_theme"
    RESULT_VARIABLE czcs_sphinx_rc OUTPUT_QUIET ERROR_QUIET)
  find_program(CZCS_DOT dot)
  if(czcs_sphinx_rc EQUAL 0 AND CZCS_DOT)
    set(czcs_sphinx_ok TRUE)
  endif()
endif()
if(DOXYGEN_FOUND)
  set(CZCS_DOXYGEN_OUTPUT ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  set(czcs_site_command ${CMAKE_COMMAND}
      -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOXYFILE=${PROJECT_BINARY_DIR}/Doxyfile
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${CZCS_DOXYGEN_OUTPUT}
      -DPYTHON=${CZCS_PYTHON_EXECUTABLE} -DPYTHONPATH=${PROJECT_BINARY_DIR}/python
      -DSPHINX=${czcs_sphinx_ok}
      -P ${PROJECT_SOURCE_DIR}/cmake/build_site.cmake)
  add_custom_target(docs
    COMMAND ${czcs_site_command}
    COMMENT "Documentation site in ${CZCS_DOXYGEN_OUTPUT}/html"
    VERBATIM)
  if(TARGET _czcs)
    add_dependencies(docs _czcs)
  endif()
  if(CZCS_BUILD_TESTS)
    add_test(NAME docs COMMAND ${czcs_site_command})
    set_tests_properties(docs PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
  endif()
elseif(CZCS_BUILD_TESTS)
  add_test(NAME docs COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: doxygen not found (install doxygen)")
  set_tests_properties(docs PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
endif()
if(NOT czcs_sphinx_ok)
  message(STATUS "czcs: documentation site not built (needs the Python module, Sphinx, "
                 "python3-myst-parser, python3-breathe, python3-sphinx-rtd-theme and graphviz); "
                 "the target docs runs Doxygen only")
endif()
