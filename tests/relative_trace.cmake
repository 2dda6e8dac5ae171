# Runs a copy of a program that lives in one directory from another directory, with a
# relative trace name in its environment: the trace must land in the directory the
# program was started from, not beside the program, where connect moves the current
# directory. The starting directory's name is not ASCII. With EMULATOR the program is
# a Windows one, run through the emulator with LIBRARY copied beside it.
set(program_dir "${WORK}/relative_trace/program")
set(caller_dir "${WORK}/relative_trace/caméra_監視")
file(REMOVE_RECURSE "${WORK}/relative_trace")
file(MAKE_DIRECTORY "${program_dir}" "${caller_dir}")
file(COPY "${PROGRAM}" DESTINATION "${program_dir}")
if(LIBRARY)
    file(COPY "${LIBRARY}" DESTINATION "${program_dir}")
endif()
get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DRELM_SQLITE_TRACE=trace.log
                        ${EMULATOR} "${program_dir}/${name}"
                WORKING_DIRECTORY "${caller_dir}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} failed (${rc})")
endif()
if(EXISTS "${program_dir}/trace.log")
    message(FATAL_ERROR "the trace went beside the program, not into the caller's directory")
endif()
if(NOT EXISTS "${caller_dir}/trace.log")
    message(FATAL_ERROR "no trace in the caller's directory")
endif()
file(READ "${caller_dir}/trace.log" trace)
if(NOT trace MATCHES "export=kovi_SQLite_SelectRightData event=refused")
    message(FATAL_ERROR "the trace lacks the refused statement: ${trace}")
endif()
if(NOT EXISTS "${program_dir}/relative_trace.db")
    message(FATAL_ERROR "the database is not beside the program")
endif()
file(REMOVE_RECURSE "${WORK}/relative_trace")
message(STATUS "a relative trace name is taken in the caller's directory")
