# The drelm-store program itself, as a user runs it: file names with spaces and other
# scripts pass through its command line (on Windows read as UTF-16), its exit codes, and
# a copy that keeps an existing DEST. A file of no bytes is an empty SQLite database:
# a store before its first CreateTab.
#
#   cmake -DPROGRAM=<drelm-store> -DWORK=<scratch directory> [-DEMULATOR=<runner>] -P program.cmake
set(dir "${WORK}/caméra 監視 Überwachung")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
set(store "${dir}/store one.db")
set(copy "${dir}/copy ß.db")
file(WRITE "${store}" "")

function(expect code)
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGN} RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL code)
        message(FATAL_ERROR "drelm-store ${ARGN}: exit ${rc}, not ${code}\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

expect(0 --json check "${store}")
string(FIND "${out}" "\"file\":\"${store}\"" at)
if(at LESS 0)
    message(FATAL_ERROR "the report does not name the file as given:\n${out}")
endif()
expect(0 backup "${store}" "${copy}")
if(NOT EXISTS "${copy}")
    message(FATAL_ERROR "backup made no ${copy}")
endif()
file(WRITE "${copy}" "keep me")
expect(5 backup "${store}" "${copy}")
file(READ "${copy}" kept)
if(NOT kept STREQUAL "keep me")
    message(FATAL_ERROR "backup replaced an existing DEST without --force")
endif()
expect(0 backup --force "${store}" "${copy}")
expect(0 check "${copy}")
expect(5 recover "${store}" "${copy}")
expect(0 recover --force "${store}" "${copy}")
expect(0 check "${copy}")
expect(3 stats "${dir}/missing.db")
expect(64 check)
expect(0 --help)
file(REMOVE_RECURSE "${dir}")
