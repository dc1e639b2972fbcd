# cmake -DFILE=PATH -DLIMIT=BYTES -P checksize.cmake: fails when a sound bound into the program is
# larger than one message to the sound process may be (the socket's send buffer, 208 KiB on Linux
# as it comes, less the request's header): sent whole, it would fail with EMSGSIZE at every chime.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
    message(FATAL_ERROR "${FILE} is ${size} bytes; a sound bound into the program may be ${LIMIT}")
endif()
