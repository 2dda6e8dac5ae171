# What CPack does differently per generator, read by CPack once for each. The Debian
# packages get the pkg-config file with plain paths in place of the one that finds its
# prefix from where it lies, which the tarball keeps: it is swapped in the staging tree
# after the install and before the packing.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/plain_pkgconfig.cmake)
endif()
