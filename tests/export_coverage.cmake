# Fails unless every function the public header declares is called by each of the
# places that must exercise every export: the C program that calls them all, the API
# fuzzer and the fault workload. A new export (a new table family) cannot so be added
# without them. Declarations are read in both forms the header may use:
#   DRELM_API int32_t kovi_SQLite_Name(...);
#   DRELM_API int32_t CONVENTION kovi_SQLite_Name(...);
# Run with -DSOURCE=<the source tree>.
file(STRINGS ${SOURCE}/include/DrelmSQLite.h declarations
     REGEX "^DRELM_API [A-Za-z0-9_]+ ([A-Z_]+ )?kovi_SQLite_[A-Za-z]+\\(")
set(exports "")
foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "kovi_SQLite_[A-Za-z]+" name "${declaration}")
    list(APPEND exports ${name})
endforeach()
list(LENGTH exports count)
if(count EQUAL 0)
    message(FATAL_ERROR "no declaration found in include/DrelmSQLite.h")
endif()
set(failed FALSE)
foreach(place tests/c/all_exports.c fuzz/api_fuzzer.cpp tests/faults/workload.cpp)
    file(READ ${SOURCE}/${place} text)
    set(missing "")
    foreach(name IN LISTS exports)
        if(NOT text MATCHES "${name}[^A-Za-z0-9_]")
            list(APPEND missing ${name})
        endif()
    endforeach()
    if(missing)
        list(JOIN missing "\n  " lines)
        message(SEND_ERROR "${place} does not call:\n  ${lines}")
        set(failed TRUE)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "every declared export must be exercised in each place above")
endif()
message(STATUS "${count} declared exports, each called in the three places")
