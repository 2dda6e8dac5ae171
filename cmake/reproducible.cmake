# What tells builds of different commits apart, and what makes two builds of one commit
# the same bytes.
#
# DRELM_COMMIT is the commit the source tree is checked out at ("unknown" outside a git
# checkout of its own), with "-modified" when the tree had changes git does not have as
# CMake ran; a new commit or checkout runs CMake again. The DLL's version resource names
# it, and both libraries carry "DrelmSQLite <version> commit <id>" (frame/build_stamp.cpp).
#
# With DRELM_REPRODUCIBLE (the release's builds, scripts/pack) nothing of the build
# machine, the build's folders or the clock goes into what is made: the source and
# build folders are written as /drelmsqlite-<version>/ and /drelmsqlite-<version>/build
# in the debug information (and in the DLL's PDB, cmake/clang-mingw.sh), the linker
# writes no time into the DLL's header, every time that enters a package is the
# commit's (SOURCE_DATE_EPOCH), and the ZIPs and tarballs list their entries in the byte
# order of their names (cmake/reproducible-archive.cmake). The build and CPack are run
# with SOURCE_DATE_EPOCH in the environment too (scripts/pack): binutils dates a DLL
# that objcopy or strip rewrites by it, or else by the clock.

option(DRELM_REPRODUCIBLE "Build as the release does: byte-identical from the same commit" OFF)

set(DRELM_COMMIT unknown)
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel HEAD
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE git_answer ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" git_answer "${git_answer}")
    list(LENGTH git_answer git_lines)
    if(NOT failed AND git_lines EQUAL 2)
        list(GET git_answer 0 git_top)
        list(GET git_answer 1 git_head)
        file(REAL_PATH ${git_top} git_top)
        file(REAL_PATH ${CMAKE_CURRENT_SOURCE_DIR} source_top)
    endif()
    # Only the tree's own repository names its commit, not one it was unpacked inside.
    if(git_head AND git_top STREQUAL source_top)
        set(DRELM_COMMIT ${git_head})
        execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
                        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE changes
                        ERROR_QUIET)
        if(changes)
            string(APPEND DRELM_COMMIT -modified)
        endif()
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                        OUTPUT_VARIABLE DRELM_COMMIT_TIME OUTPUT_STRIP_TRAILING_WHITESPACE)
        # Every commit, checkout and reset appends to HEAD's log.
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute
                                --git-path logs/HEAD
                        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                        OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(EXISTS "${head_log}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
        endif()
    endif()
endif()
string(SUBSTRING ${DRELM_COMMIT} 0 12 DRELM_COMMIT_SHORT)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/frame/build_stamp.cpp PROPERTIES
    COMPILE_DEFINITIONS DRELM_COMMIT="${DRELM_COMMIT}")

if(DRELM_REPRODUCIBLE)
    if(NOT DRELM_COMMIT_TIME)
        message(FATAL_ERROR "DRELM_REPRODUCIBLE needs the source tree's git commit")
    endif()
    # The commit's time stands for the clock: in the Debian changelog's date here, in
    # CPack's Debian packages and in every archive entry.
    set(ENV{SOURCE_DATE_EPOCH} ${DRELM_COMMIT_TIME})
    set(CPACK_DRELM_SOURCE_DATE_EPOCH ${DRELM_COMMIT_TIME})
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.cmake)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.cmake)
    # The compilers apply the last matching map, so the build folder (often inside the
    # source folder) comes second. The stand-ins are absolute paths, which no tool joins
    # to another folder.
    set(DRELM_SOURCE_NAME /drelmsqlite-${PROJECT_VERSION})
    add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=${DRELM_SOURCE_NAME}/
                        -ffile-prefix-map=${CMAKE_BINARY_DIR}=${DRELM_SOURCE_NAME}/build)
    if(WIN32)
        add_link_options(-Wl,--no-insert-timestamp)
    endif()
endif()
