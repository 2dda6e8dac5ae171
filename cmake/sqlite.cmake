# The SQLite that the library, its white-box tests and its tools are built with, the
# same on every platform: Debian's source of the version of the system's
# libsqlite3-dev, prepared once into the cache by sqlite-source.sh, compiled here once
# per build directory with the options of Debian's build plus the page table
# (sqlite_dbpage, core code that the system's library is built without and that cannot
# be loaded as an extension), through which the recovery extension reads a damaged
# file. The extension's two files, which the single-file sqlite3.c leaves out, are
# compiled in beside it.
#
#   drelm_sqlite          the static library (position-independent, so that it links
#                         into the shared library), with sqlite3.h, sqlite3ext.h and
#                         sqlite3recover.h
#   drelm_sqlite_headers  those headers alone
#
# DRELM_SQLITE_VERSION is the package's version and DRELM_SQLITE_FLAGS the options.

# What the library adds to Debian's options.
set(DRELM_SQLITE_OPTIONS -DSQLITE_ENABLE_DBPAGE_VTAB)

execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/sqlite-source.sh ${DRELM_SQLITE_OPTIONS}
                OUTPUT_VARIABLE DRELM_SQLITE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${DRELM_SQLITE_DIR}/compile-flags")
    message(FATAL_ERROR "cannot prepare SQLite from Debian's source (cmake/sqlite-source.sh)")
endif()
# Kept in the build's cache for scripts that compile against it by hand.
set(DRELM_SQLITE_DIR "${DRELM_SQLITE_DIR}" CACHE INTERNAL "SQLite prepared by sqlite-source.sh")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/sqlite-source.sh)
file(STRINGS ${DRELM_SQLITE_DIR}/version DRELM_SQLITE_VERSION)
file(STRINGS ${DRELM_SQLITE_DIR}/compile-flags DRELM_SQLITE_FLAGS)

add_library(drelm_sqlite_headers INTERFACE)
target_include_directories(drelm_sqlite_headers SYSTEM INTERFACE ${DRELM_SQLITE_DIR}/include)

add_library(drelm_sqlite STATIC ${DRELM_SQLITE_DIR}/src/sqlite3.c
                                ${DRELM_SQLITE_DIR}/src/sqlite3recover.c
                                ${DRELM_SQLITE_DIR}/src/dbdata.c)
target_link_libraries(drelm_sqlite PUBLIC drelm_sqlite_headers Threads::Threads)
list(TRANSFORM DRELM_SQLITE_FLAGS REPLACE "^-D" "" OUTPUT_VARIABLE definitions)
target_compile_definitions(drelm_sqlite PRIVATE ${definitions})
# As Debian compiles it.
target_compile_options(drelm_sqlite PRIVATE -fno-strict-aliasing)
# Sanitised builds check SQLite's memory and threads with the rest, but not for
# undefined behaviour, which SQLite's own tests look after: GCC's object-size check
# misreads an array chosen by a conditional in its b-tree balancing as too small.
if(DRELM_SANITIZE MATCHES "undefined")
    target_compile_options(drelm_sqlite PRIVATE -fno-sanitize=undefined)
endif()
# The extension's files are compiled into the program, not loaded: their calls go to
# SQLite directly, not through a loader's table.
set_source_files_properties(${DRELM_SQLITE_DIR}/src/sqlite3recover.c
                            ${DRELM_SQLITE_DIR}/src/dbdata.c
                            PROPERTIES COMPILE_DEFINITIONS SQLITE_CORE)
if(NOT WIN32)
    # What configure found here: usleep (without it a busy wait sleeps whole seconds),
    # fdatasync, pread and the like.
    target_compile_definitions(drelm_sqlite PRIVATE _HAVE_SQLITE_CONFIG_H)
    target_include_directories(drelm_sqlite PRIVATE ${DRELM_SQLITE_DIR}/unix)
    # The math functions, and the extension loader that Debian's build keeps.
    target_link_libraries(drelm_sqlite PUBLIC m ${CMAKE_DL_LIBS})
else()
    # dbdata.c marks its entry point for export from whatever DLL it is linked into (a
    # .drectve section, the only one in these files); DrelmSQLite.dll exports the
    # interface alone, so the archive drops that mark.
    add_custom_command(TARGET drelm_sqlite POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --remove-section=.drectve $<TARGET_FILE:drelm_sqlite>
        VERBATIM)
endif()
