# Run by CPack for the Debian packages (cmake/cpack_generator.cmake) on the staging tree:
# every drelmsqlite.pc in it becomes the one with plain paths.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/drelmsqlite.pc")
if(NOT staged)
    message(FATAL_ERROR "no drelmsqlite.pc under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(file IN LISTS staged)
    configure_file(${CPACK_DRELM_PLAIN_PC} ${file} COPYONLY)
endforeach()
