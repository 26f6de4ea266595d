# Run by CPack between the install into its staging folder and the package: the programs, already
# stripped of their symbols (CPACK_STRIP_FILES), also lose the compiler's .comment and .note
# sections, as the programs of Debian's own packages do.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no programs in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_VANTOR_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_VANTOR_STRIP} failed on ${program}")
  endif()
endforeach()
