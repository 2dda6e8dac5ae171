# The Windows form of the library: DrelmSQLite.dll exporting the one hundred functions
# of the header and nothing else, DrelmSQLite.dll.a for mingw clients, DrelmSQLite.lib
# and DrelmSQLite.def for MSVC clients, and a version resource. SQLite and the C and
# C++ runtimes are linked in, so the DLL needs nothing beside it but system DLLs.

# The DLL's code and its SQLite are compiled by clang for the toolchain's mingw-w64
# target, and the DLL is linked by lld (cmake/clang-mingw.sh), against the C++ runtime
# of gcc's win32 thread model: that runtime makes no thread or lock of winpthreads,
# which keeps kernel handles behind every time a host unloads the DLL, and it has no
# std::thread or std::mutex, so none can creep into the DLL. Clang writes CodeView debug
# information beside the DWARF, and lld puts it in DrelmSQLite.pdb beside the DLL: the
# DLL's debug directory names the PDB by its file name alone and its signature, which
# Visual Studio and WinDbg look for. The tests keep the toolchain's compiler.
if(DRELM_DLL_TRIPLE)
    if(DRELM_REPRODUCIBLE)
        set(stand_in ${DRELM_SOURCE_NAME})
    else()
        set(stand_in -)
    endif()
    set(DRELM_DLL_LAUNCHER sh ${CMAKE_CURRENT_SOURCE_DIR}/cmake/clang-mingw.sh ${DRELM_DLL_TRIPLE}
                           ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${stand_in})
    set_target_properties(drelm_objects PROPERTIES CXX_COMPILER_LAUNCHER "${DRELM_DLL_LAUNCHER}")
    set_target_properties(drelm_sqlite PROPERTIES C_COMPILER_LAUNCHER "${DRELM_DLL_LAUNCHER}")
    # Clang's -O2 inlines more than gcc's: it would make SQLite's code 19 % larger than gcc
    # made it, and the DLL 9 %. At this threshold it is 7 % smaller, and as fast as at
    # clang's -O2 within a few per cent, the noise of a quick benchmark of inserts,
    # indexed lookups and a scan.
    target_compile_options(drelm_sqlite PRIVATE "SHELL:-mllvm -inline-threshold=100")
    set_target_properties(DrelmSQLite PROPERTIES CXX_COMPILER_LAUNCHER "${DRELM_DLL_LAUNCHER}"
                                                 CXX_LINKER_LAUNCHER "${DRELM_DLL_LAUNCHER}")
    # The link runs in the build folder; a relative name keeps the folder out of the PDB.
    set(DRELM_PDB ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/DrelmSQLite.pdb)
    file(RELATIVE_PATH pdb ${CMAKE_BINARY_DIR} ${DRELM_PDB})
    target_link_options(DrelmSQLite PRIVATE -Wl,--pdb=${pdb} -Wl,-Xlink=-pdbaltpath:%_PDB%)
    if(DRELM_REPRODUCIBLE)
        # lld makes the relative names in the PDB (objects, archives, the PDB itself)
        # absolute against the build folder's stand-in, not the folder.
        target_link_options(DrelmSQLite PRIVATE -Wl,-Xlink=-pdbsourcepath:${DRELM_SOURCE_NAME}/build)
        # The paths stay on the command lines, where cmake/clang-mingw.sh finds them.
        foreach(language C CXX)
            foreach(kind INCLUDES OBJECTS LIBRARIES)
                set(CMAKE_${language}_USE_RESPONSE_FILE_FOR_${kind} OFF)
            endforeach()
        endforeach()
    endif()
    set_property(TARGET DrelmSQLite APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${DRELM_PDB})
endif()

# The .def file lists the exports as the header declares them.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/DrelmSQLite.h DRELM_DECLARATIONS
     REGEX "^DRELM_API int32_t DRELM_CALL kovi_SQLite_[A-Za-z]+\\(")
set(DRELM_DEF_TEXT "LIBRARY DrelmSQLite.dll\nEXPORTS\n")
foreach(declaration IN LISTS DRELM_DECLARATIONS)
    string(REGEX MATCH "kovi_SQLite_[A-Za-z]+" name "${declaration}")
    string(APPEND DRELM_DEF_TEXT "    ${name}\n")
endforeach()
set(DRELM_DEF ${CMAKE_BINARY_DIR}/DrelmSQLite.def)
file(CONFIGURE OUTPUT ${DRELM_DEF} CONTENT "${DRELM_DEF_TEXT}")

enable_language(RC)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/DrelmSQLite.rc.in
               ${CMAKE_BINARY_DIR}/DrelmSQLite.rc @ONLY)
target_sources(DrelmSQLite PRIVATE ${CMAKE_BINARY_DIR}/DrelmSQLite.rc ${DRELM_DEF})

set_target_properties(DrelmSQLite PROPERTIES
    PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a"
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
target_link_options(DrelmSQLite PRIVATE -Wl,--no-undefined)

# The import library for MSVC's linker, made from the same .def by LLVM's dlltool:
# its members are marked safe for /SAFESEH on x86 (GNU dlltool's are not, so a client
# would have to turn SafeSEH off for its whole program) and are named after the DLL,
# not after the folder it was built in.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(DRELM_DLLTOOL_MACHINE i386:x86-64)
else()
    set(DRELM_DLLTOOL_MACHINE i386)
endif()
find_program(DRELM_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
             REQUIRED)
set(DRELM_MSVC_IMPORT ${CMAKE_BINARY_DIR}/DrelmSQLite.lib)
add_custom_command(TARGET DrelmSQLite POST_BUILD
    COMMAND ${DRELM_LLVM_DLLTOOL} -m ${DRELM_DLLTOOL_MACHINE} -d ${DRELM_DEF} -D DrelmSQLite.dll
            -l ${DRELM_MSVC_IMPORT}
    BYPRODUCTS ${DRELM_MSVC_IMPORT}
    VERBATIM)
install(FILES ${DRELM_MSVC_IMPORT} ${DRELM_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT development)

# The DWARF debug information goes into DrelmSQLite.dll.debug beside the DLL, which
# names it in a debug link; a stripped install (cmake --install --strip, the release
# archives) then ships a DLL a fraction of the size, and the .debug file lets gdb
# find its symbols and lines again.
set(DRELM_DEBUG_FILE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/DrelmSQLite.dll.debug)
add_custom_command(TARGET DrelmSQLite POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:DrelmSQLite> ${DRELM_DEBUG_FILE}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${DRELM_DEBUG_FILE} $<TARGET_FILE:DrelmSQLite>
    BYPRODUCTS ${DRELM_DEBUG_FILE}
    VERBATIM)
