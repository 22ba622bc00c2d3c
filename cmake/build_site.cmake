# SPDX-License-Identifier: BSD-3-Clause
# Builds the documentation site (cmake -P; see docs.cmake): Doxygen's XML,
# then a fresh Sphinx build (-E: every page read again, so every warning is
# seen, not only those of changed pages), warnings as errors, nitpicky.
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Doxygen failed (warnings are errors)")
endif()
if(NOT SPHINX)
  message("SKIPPED: the documentation site (Sphinx, MyST, Breathe, the theme, graphviz or the "
          "Python module missing); Doxygen's XML is in ${OUTPUT}/xml")
  return()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PYTHONPATH} CZCS_DOXYGEN_XML=${OUTPUT}/xml
          ${PYTHON} -m sphinx -W --keep-going -n -E -q -b html -d ${OUTPUT}/doctrees
          ${SOURCE_DIR}/docs ${OUTPUT}/html
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the documentation site has warnings (they are errors)")
endif()
message("documentation site: ${OUTPUT}/html/index.html")
