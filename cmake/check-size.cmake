# cmake -DSTRIP=strip -DBINARY=program -DCOPY=file -DLIMIT=bytes -P check-size.cmake
cmake_minimum_required(VERSION 3.25)
# Fails when the program, stripped as a device maker installs it, is larger than LIMIT bytes.

file(COPY_FILE ${BINARY} ${COPY})
execute_process(COMMAND ${STRIP} ${COPY} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${STRIP} ${COPY} failed")
endif()
file(SIZE ${COPY} size)
message("${BINARY}: ${size} bytes stripped, at most ${LIMIT}")
if(size GREATER LIMIT)
  message(FATAL_ERROR "the stripped program is ${size} bytes, more than ${LIMIT}")
endif()
