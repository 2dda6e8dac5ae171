# The header as Windows compilers see it: every record's size and field offsets, as
# a program built here measures them, are asserted in a file that clang compiles in
# MSVC mode (64 and 32 bits, as C and as C++), with the default settings and with the
# options a client may build with: /Zp1, /Zp2 and /Zp4 (another packing) and /Gz
# (stdcall by default). A difference means a client built so would read the records at
# other places than the library writes them; in C++ every function and the callback
# type must also be __cdecl whatever the default, as the DLL calls and is called.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(include "${HEADER}" DIRECTORY)

# The records and their fields, read from the header with its comments removed.
file(READ "${HEADER}" text)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
# Semicolons would split the list of records; fields are told apart by another mark.
string(REPLACE ";" "|" text "${text}")
string(REGEX MATCHALL "typedef struct [A-Za-z0-9_]+ {[^}]*}" records "${text}")
set(printer "#include <stddef.h>\n#include <stdio.h>\n#include \"DrelmSQLite.h\"\n")
string(APPEND printer "#define SIZE(T) printf(\"CHECK(sizeof(\" #T \") == %zu)\\n\", sizeof(T))\n")
string(APPEND printer
    "#define OFFSET(T, f) printf(\"CHECK(offsetof(\" #T \", \" #f \") == %zu)\\n\", offsetof(T, f))\n")
string(APPEND printer "int main(void) {\n")
set(fields 0)
list(LENGTH records count)
foreach(record IN LISTS records)
    string(REGEX MATCH "typedef struct ([A-Za-z0-9_]+) {([^}]*)}" _ "${record}")
    set(name "${CMAKE_MATCH_1}")
    string(REPLACE "|" ";" statements "${CMAKE_MATCH_2}")
    string(APPEND printer "    SIZE(${name});\n")
    foreach(statement IN LISTS statements)
        string(STRIP "${statement}" statement)
        if(statement STREQUAL "")
            continue()
        endif()
        if(NOT statement MATCHES "^[A-Za-z_][A-Za-z0-9_ ]* ([A-Za-z_][A-Za-z0-9_]*)( *\\[[0-9]+\\])?$")
            message(FATAL_ERROR "cannot read the field \"${statement}\" of ${name}")
        endif()
        string(APPEND printer "    OFFSET(${name}, ${CMAKE_MATCH_1});\n")
        math(EXPR fields "${fields} + 1")
    endforeach()
endforeach()
string(APPEND printer "    return 0;\n}\n")
if(count LESS 13)
    message(FATAL_ERROR "found ${count} records in the header, expected at least 13")
endif()
file(WRITE "${WORK}/printer.c" "${printer}")

# The functions, by name.
string(REGEX MATCHALL "kovi_SQLite_[A-Za-z]+\\(" functions "${text}")
list(TRANSFORM functions REPLACE "\\($" "")
list(REMOVE_DUPLICATES functions)
list(LENGTH functions functionCount)
if(functionCount LESS 100)
    message(FATAL_ERROR "found ${functionCount} functions in the header, expected 100")
endif()
list(TRANSFORM functions PREPEND "CALL(")
list(TRANSFORM functions APPEND ")")
list(JOIN functions "\n" calls)
file(WRITE "${WORK}/calls.h" "${calls}\n")

execute_process(COMMAND ${HOST_CC} -std=c99 -I${include} printer.c -o printer
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the layout printer does not build")
endif()
execute_process(COMMAND "${WORK}/printer" OUTPUT_FILE "${WORK}/layout.h" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the layout printer failed")
endif()

file(WRITE "${WORK}/check.c" [=[
#include <stddef.h>
#include "DrelmSQLite.h"
#ifdef __cplusplus
#define CHECK(condition) static_assert(condition, #condition);
#else
#define CHECK(condition) _Static_assert(condition, #condition);
#endif
#include "layout.h"
#ifdef __cplusplus
/* Only a __cdecl function pointer matches the first form. */
template <typename R, typename... A>
constexpr bool isCdecl(R(__cdecl *)(A...)) { return true; }
template <typename T>
constexpr bool isCdecl(T) { return false; }
#define CALL(f) static_assert(isCdecl(&f), #f " is not __cdecl");
#include "calls.h"
static_assert(isCdecl(static_cast<MsgCallback>(nullptr)), "MsgCallback is not __cdecl");
#endif
]=])
# Each setting: its name and clang's option for it (clang-cl's /Zp and /Gz).
set(settings "default|" "/Zp1|-fpack-struct=1" "/Zp2|-fpack-struct=2" "/Zp4|-fpack-struct=4"
             "/Gz|-mrtd")
foreach(target x86_64-pc-windows-msvc i686-pc-windows-msvc)
    foreach(language c c++)
        if(language STREQUAL "c")
            set(standard -std=c11)
        else()
            set(standard -std=c++17)
        endif()
        foreach(setting IN LISTS settings)
            string(REPLACE "|" ";" setting "${setting}")
            list(GET setting 0 settingName)
            list(GET setting 1 option)
            # Stdcall is a convention of 32-bit x86 only.
            if(settingName STREQUAL "/Gz" AND target MATCHES "^x86_64")
                continue()
            endif()
            execute_process(
                COMMAND ${CLANG} --target=${target} -fms-compatibility -ffreestanding -fsyntax-only
                        -Wall -Werror ${option} -x ${language} ${standard} -I${include} -I${WORK}
                        check.c
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc ERROR_VARIABLE errors)
            if(NOT rc EQUAL 0)
                message(FATAL_ERROR "${target} (${language}, ${settingName}) lays the records out "
                                    "or calls otherwise:\n${errors}")
            endif()
        endforeach()
    endforeach()
endforeach()
message(STATUS "${count} records, ${fields} fields, ${functionCount} functions: the same layout "
               "and calls in MSVC mode, also under /Zp1, /Zp2, /Zp4 and /Gz")
