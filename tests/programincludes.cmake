# The program's own code (app/, mainform/, quiet/) is written against the class library and the
# calls of platform/, and the C++ standard library: it includes no header of Qt's or of the
# system's. Those are the layer's to include (and the quiet window's, a room of its own), so that
# the program reads the same whatever it runs on.
#   cmake -DSOURCE_DIR=... -P programincludes.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h
     ${SOURCE_DIR}/mainform/*.cpp ${SOURCE_DIR}/mainform/*.h
     ${SOURCE_DIR}/quiet/*.cpp ${SOURCE_DIR}/quiet/*.h)
if(NOT sources)
    message(FATAL_ERROR "no sources of the program's own under ${SOURCE_DIR}")
endif()
set(faults "")
foreach(source ${sources})
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
        # Qt's headers start with Q; the system's and C's end in .h or sit in a directory.
        if(header MATCHES "^Q" OR header MATCHES "\\.h$" OR header MATCHES "/")
            string(APPEND faults "\n  ${source}: <${header}>")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "the program's own code includes what the layer is for:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of the program's own include only the standard library")
