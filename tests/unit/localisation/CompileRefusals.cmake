# A checked format given arguments that do not match must not compile: a test that runs the
# compiler on refusals/FormatRefusals.cpp, one case at a time.
# Included from tests/CMakeLists.txt.
get_filename_component(_vantor_refusals_src "${CMAKE_CURRENT_LIST_DIR}/../../../src" ABSOLUTE)
add_test(NAME localisation-format-refusals
  COMMAND ${CMAKE_COMMAND}
    "-DCOMPILER=${CMAKE_CXX_COMPILER}"
    "-DSTANDARD=${CMAKE_CXX_STANDARD}"
    "-DINCLUDE_DIR=${_vantor_refusals_src}"
    "-DSNIPPET=${CMAKE_CURRENT_LIST_DIR}/refusals/FormatRefusals.cpp"
    -P "${CMAKE_CURRENT_LIST_DIR}/refusals/RunFormatRefusals.cmake")
set_tests_properties(localisation-format-refusals PROPERTIES TIMEOUT 300)
unset(_vantor_refusals_src)
