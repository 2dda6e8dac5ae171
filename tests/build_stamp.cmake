# Fails unless the library names the commit it was built from: in its stamp
# ("DrelmSQLite <version> commit <id>") and, for the DLL (WINDOWS set), in its version
# resource's product version and comment, whose strings are UTF-16.
cmake_policy(VERSION 3.25)

# Fails unless LIBRARY holds `text` as a whole string of the encoding.
function(expect_text text encoding)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${text}")
    file(STRINGS ${LIBRARY} found ENCODING ${encoding} REGEX "^${pattern}$")
    if(NOT found)
        message(FATAL_ERROR "${LIBRARY} has no ${encoding} string \"${text}\"")
    endif()
endfunction()

expect_text("DrelmSQLite ${VERSION} commit ${COMMIT}" UTF-8)
if(WINDOWS)
    string(SUBSTRING ${COMMIT} 0 12 short)
    expect_text("${VERSION}+${short}" UTF-16LE)
    expect_text("Built from commit ${COMMIT}" UTF-16LE)
endif()
