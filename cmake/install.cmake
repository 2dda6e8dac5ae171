# Installation: the library with its SOVERSION links, the header, a CMake package
# (find_package(DrelmSQLite) gives DrelmSQLite::DrelmSQLite) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(DRELM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DrelmSQLite)

# Two components, as the Linux packages split them: "runtime" is what a program that
# uses the library needs (the shared library or DLL), "development" what building one
# needs.
install(TARGETS DrelmSQLite EXPORT DrelmSQLiteTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/DrelmSQLite.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT DrelmSQLiteTargets NAMESPACE DrelmSQLite:: DESTINATION ${DRELM_CMAKE_DIR}
        COMPONENT development)

configure_package_config_file(cmake/DrelmSQLiteConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/DrelmSQLiteConfig.cmake INSTALL_DESTINATION ${DRELM_CMAKE_DIR})
# A new major version is a new interface (and a new SOVERSION).
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DrelmSQLiteConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DrelmSQLiteConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/DrelmSQLiteConfigVersion.cmake
        DESTINATION ${DRELM_CMAKE_DIR} COMPONENT development)

# The .pc file finds its prefix from where it lies, so an installed tree can be moved.
# A second one names the prefix itself, for the Debian package (cmake/packaging.cmake),
# whose files stay where it installs them.
file(RELATIVE_PATH DRELM_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DRELM_PC_TO_PREFIX "${DRELM_PC_TO_PREFIX}")
set(DRELM_PC_PREFIX "\${pcfiledir}/${DRELM_PC_TO_PREFIX}")
configure_file(cmake/drelmsqlite.pc.in ${CMAKE_CURRENT_BINARY_DIR}/drelmsqlite.pc @ONLY)
set(DRELM_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file(cmake/drelmsqlite.pc.in ${CMAKE_CURRENT_BINARY_DIR}/plain/drelmsqlite.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/drelmsqlite.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
