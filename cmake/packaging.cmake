# The release packages, made by CPack from the installed tree (scripts/release runs it):
# on Windows one ZIP per architecture (DrelmSQLite-<version>-win64.zip, ...-win32.zip)
# holding the stripped DLL, both import libraries, the .def, the header, the CMake
# package, the store tool (bin/drelm-store.exe) and the notes a client team reads; on
# Linux a tarball of the same tree and three Debian packages, libdrelmsqlite1 (the shared
# library), libdrelmsqlite-dev (header, CMake package, pkg-config file) and
# drelmsqlite-tools (the store tool, bin/drelm-store).

set(CPACK_PACKAGE_NAME DrelmSQLite)
set(CPACK_PACKAGE_VENDOR "The DrelmSQLite authors")
set(CPACK_PACKAGE_CONTACT "The DrelmSQLite authors <authors@drelmsqlite.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Local SQLite store of a video-surveillance client, with a flat C interface")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
# Debug information is shipped apart (the .debug files); the packages hold stripped
# binaries.
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_SYSTEM_NAME win64)
    else()
        set(CPACK_SYSTEM_NAME win32)
    endif()
    set(CPACK_GENERATOR ZIP)
    # What a Windows team reads first, at the top of the archive.
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README-windows.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
                  ${CMAKE_CURRENT_SOURCE_DIR}/THIRD-PARTY-NOTICES
                  ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
            DESTINATION . COMPONENT runtime)
else()
    set(CPACK_SYSTEM_NAME Linux)
    set(CPACK_GENERATOR TGZ DEB)
    # The tarball holds both components; the Debian packages one each.
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL runtime development)
    if(DRELM_STORE_TOOL)
        list(APPEND CPACK_COMPONENTS_ALL tools)
    endif()
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

    # The package of the shared library is named after its SONAME; dpkg-shlibdeps
    # finds its dependencies (the C and C++ runtimes: SQLite is inside), and its shlibs
    # file is generated.
    set(CPACK_DEBIAN_PACKAGE_SOURCE drelmsqlite)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libdrelmsqlite${DRELM_SOVERSION})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
        "Local SQLite store of a video-surveillance client\n"
        "The shared library of DrelmSQLite, which keeps a video-surveillance\n"
        "client's data (organisations, devices, channels, users, alarms,\n"
        "recordings) in one SQLite file behind a flat C interface. SQLite, with its\n"
        "recovery extension, is linked in.")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdrelmsqlite-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
        "libdrelmsqlite${DRELM_SOVERSION} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
    set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
        "Local SQLite store of a video-surveillance client (development files)\n"
        "The header of DrelmSQLite's C interface, its CMake package\n"
        "(find_package(DrelmSQLite)) and its pkg-config file (drelmsqlite).")
    # The store tool carries the engine's code and its SQLite inside; dpkg-shlibdeps finds
    # what else it needs (the C and C++ runtimes).
    set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME drelmsqlite-tools)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
    set(CPACK_COMPONENT_TOOLS_DESCRIPTION
        "Store tool of DrelmSQLite for support engineers and scripts\n"
        "drelm-store checks a DrelmSQLite store (SQLite's integrity check, the\n"
        "schema against the library's, what another program added, rows per\n"
        "table), describes it, and copies it while its clients keep writing.")
    list(JOIN CPACK_COMPONENT_TOOLS_DESCRIPTION "" CPACK_COMPONENT_TOOLS_DESCRIPTION)
    list(JOIN CPACK_COMPONENT_RUNTIME_DESCRIPTION "" CPACK_COMPONENT_RUNTIME_DESCRIPTION)
    list(JOIN CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "" CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION)

    # Each Debian package carries the licence as its copyright file, this project's
    # changelog and a Debian changelog of the package, compressed as Debian wants them.
    set(doc ${CMAKE_BINARY_DIR}/packaging)
    file(MAKE_DIRECTORY ${doc})
    find_program(DRELM_GZIP gzip REQUIRED)
    execute_process(COMMAND ${DRELM_GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
                    OUTPUT_FILE ${doc}/changelog.gz)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    file(WRITE ${doc}/changelog.Debian
         "drelmsqlite (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
         "  * DrelmSQLite ${PROJECT_VERSION}; its changes are in changelog.gz.\n\n"
         " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
    execute_process(COMMAND ${DRELM_GZIP} -9nc ${doc}/changelog.Debian
                    OUTPUT_FILE ${doc}/changelog.Debian.gz)
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE licence)
    string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" licence "${licence}")
    string(REGEX REPLACE "\n\n" "\n .\n " licence "${licence}")
    string(REGEX REPLACE "\n([^ ])" "\n \\1" licence "${licence}")
    file(WRITE ${doc}/copyright
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: DrelmSQLite\n\n"
         "Files: *\nCopyright: 2026 The DrelmSQLite authors\nLicense: Expat\n ${licence}")
    foreach(component ${CPACK_COMPONENTS_ALL})
        string(TOUPPER ${component} upper)
        install(FILES ${doc}/copyright ${doc}/changelog.gz ${doc}/changelog.Debian.gz
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
                COMPONENT ${component})
    endforeach()

    # The library holds its own SQLite on purpose (cmake/sqlite.cmake): the system's is
    # built without the page table that the recovery of a damaged store reads through.
    # lintian's embedded-library check has no finding to override: it leaves SQLite
    # alone in a package whose source name contains "sqlite".

    # The shared library's package runs ldconfig through dpkg's trigger, not from
    # scripts of its own (which CPack would otherwise write).
    file(WRITE ${doc}/triggers "activate-noawait ldconfig\n")
    file(WRITE ${doc}/postinst "#!/bin/sh\nset -e\n")
    file(WRITE ${doc}/postrm "#!/bin/sh\nset -e\n")
    file(CHMOD ${doc}/postinst ${doc}/postrm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${doc}/triggers ${doc}/postinst ${doc}/postrm)

    # The Debian package's pkg-config file names its paths plainly (/usr/include,
    # /usr/lib/<triplet>); the tarball keeps the one that finds them from where it lies.
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack_generator.cmake)
    set(CPACK_DRELM_PLAIN_PC ${CMAKE_BINARY_DIR}/plain/drelmsqlite.pc)
endif()

include(CPack)
