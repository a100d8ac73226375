# cmake -DCHECK=check-includes.cmake -DWORK=scratch-folder -P include_map_rules.cmake
cmake_minimum_required(VERSION 3.25)
# The include map's checker against small trees made here: each case gives the files of a base
# target and whether the checker must refuse them, and with which line. In a file's text "|" is a
# line break and "~" a semicolon.

function(check_case name expected)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/src/base/options.h "extern struct ProgramOptions options;\n")
  file(WRITE ${root}/src/base/options.cpp "#include \"base/options.h\"\n")
  set(files "src/base/options.h src/base/options.cpp")
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 file)
    list(GET parts 1 text)
    string(REPLACE "|" "\n" text "${text}")
    string(REPLACE "~" ";" text "${text}")
    file(WRITE ${root}/${file} "${text}\n")
    string(APPEND files " ${file}")
  endforeach()
  file(WRITE ${root}/map.txt "target base\nfiles ${files}\nlinks \n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMAP=${root}/map.txt -DROOT=${root} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "passes")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: refused, expected to pass:\n${out}")
    endif()
  else()
    string(FIND "${out}" "${expected}" at)
    if(status EQUAL 0 OR at LESS 0)
      message(SEND_ERROR "${name}: expected a refusal naming \"${expected}\", got status ${status}:\n${out}")
    endif()
  endif()
endfunction()

check_case(base_takes_arguments passes
  "src/base/files.cpp=#include \"base/files.h\"|int open_regular_file(const char* path, const char* root)~"
  "src/base/files.h=// the options are parsed above this file|int f(const ProgramOptions* o)|{ return o->options.x~ }")
check_case(base_includes_options
  "src/base/files.cpp: reads the options, which in src/base only the option parser does"
  "src/base/files.cpp=#include \"base/options.h\"")
check_case(base_reads_a_field
  "src/base/log.cpp: reads the options, which in src/base only the option parser does"
  "src/base/log.cpp=const char* root() { return options.autorun~ }")
