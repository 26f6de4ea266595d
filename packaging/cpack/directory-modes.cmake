# Run by CPack between the install into its staging folder and the package: every folder the
# package holds is rwxr-xr-x, whatever the umask of whoever builds it. install() sets the modes of
# the folders it makes (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS), but not of those CPack makes
# above them (the staging folder itself, usr, usr/share ...), which take the umask.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "no staging folder ${root}")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
set(folders "${root}")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
file(CHMOD ${folders}
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
